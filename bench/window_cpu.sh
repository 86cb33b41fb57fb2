#!/usr/bin/env bash
# CPU use of the viewer's window against the minimal SDL loop, side by
# side on the same X server, same window size (scale 3) and rate.
#   bench/window_cpu.sh BUILD_DIR [SECONDS] [viewer options, e.g. --vsync]
# Without DISPLAY it runs itself under a private virtual X server. Each
# process's user + system time is read from /proc/PID/stat over SECONDS,
# after 3 s of start-up, so one-time costs (terrain, renderer probe) stay out.
set -euo pipefail
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
build=${1:?usage: bench/window_cpu.sh BUILD_DIR [SECONDS] [viewer options]}
seconds=${2:-30}
shift $(( $# >= 2 ? 2 : 1 ))
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Escape goes down well after the measurement ends.
printf '%d down ESC\n' $(( (seconds + 6) * 70 )) > "$work/keys"
{ echo x; sleep $(( seconds + 12 )); } |
  "$build/plasmascape" --seed 5 --keys "$work/keys" "$@" > "$work/out" 2>/dev/null &
"$build/plasmascape-sdl-loop" $(( seconds + 5 )) 3 > "$work/loop" &
loop=$!
sleep 3
viewer=$(pgrep -n -f "^$build/plasmascape --seed 5")
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
v0=$(cpu "$viewer"); l0=$(cpu "$loop"); t0=$(date +%s.%N)
sleep "$seconds"
v1=$(cpu "$viewer"); l1=$(cpu "$loop"); t1=$(date +%s.%N)
wait
awk -v v=$((v1 - v0)) -v l=$((l1 - l0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  printf "viewer %.1f%% of a core, minimal loop %.1f%%, ratio %.2f (over %.1f s)\n",
         100 * v / hz / wall, 100 * l / hz / wall, (l > 0 ? v / l : 0), wall }'
tail -1 "$work/out"
