#!/usr/bin/env bash
# The viewer's window's CPU use, at rest or flying, as a fraction of one
# core (user + system time over wall time):
#   bench/window_load.sh BUILD_DIR SECONDS [KEY ...]
# KEYs (key script names: SPACE, Q, ...) are held from the first pass on;
# with none the flight is at rest (the same frame every pass). Without
# DISPLAY it runs itself under a private virtual X server. Measured after
# 3 s of start-up, so one-time costs (terrain, renderer probe) stay out.
set -euo pipefail
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
build=${1:?usage: bench/window_load.sh BUILD_DIR SECONDS [KEY ...]}
seconds=${2:?usage: bench/window_load.sh BUILD_DIR SECONDS [KEY ...]}
shift 2
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for key in "$@"; do echo "0 down $key"; done > "$work/keys"
# Escape goes down well after the measurement ends.
printf '%d down ESC\n' $(( (seconds + 6) * 70 )) >> "$work/keys"
{ echo x; sleep $(( seconds + 12 )); } |
  "$build/plasmascape" --seed 5 --keys "$work/keys" > /dev/null 2>&1 &
sleep 3
viewer=$(pgrep -n -f "^$build/plasmascape --seed 5")
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
v0=$(cpu "$viewer"); t0=$(date +%s.%N)
sleep "$seconds"
v1=$(cpu "$viewer"); t1=$(date +%s.%N)
wait
awk -v v=$((v1 - v0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.5f\n", v / hz / (t1 - t0) }'
