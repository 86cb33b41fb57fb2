#!/bin/sh
# 1,000 headless flights with every output, each killed at a random moment
# of its first 50 ms (SIGTERM, SIGINT, SIGHUP, SIGPIPE): none may leave a
# temporary or a partial file. The suite runs 200 of them; this runs the
# same test with more. Usage: scripts/random-kill.sh [RUNS] (after a build
# with -DPLASMASCAPE_TESTS=ON).
set -eu
cd "$(dirname "$0")/.."
PS_KILL_RUNS=${1:-1000} exec build/release/tests/test_e2e --gtest_filter='RandomKill.*'
