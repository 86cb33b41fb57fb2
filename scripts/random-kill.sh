#!/bin/sh
# 1,000 headless flights with every output, each killed at a random moment
# of its first 50 ms (SIGTERM, SIGINT, SIGHUP, SIGPIPE), and 300 killed with
# SIGKILL in their first 150 ms: none may leave a temporary or a partial
# file. The suite runs 200 and 40 of them; this runs the same tests with
# more. Usage: scripts/random-kill.sh [RUNS [SIGKILL_RUNS]] (after a build
# with -DPLASMASCAPE_TESTS=ON).
set -eu
cd "$(dirname "$0")/.."
PS_KILL_RUNS=${1:-1000} PS_SIGKILL_RUNS=${2:-300} \
  exec build/release/tests/test_e2e --gtest_filter='RandomKill.*'
