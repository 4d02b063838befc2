#!/usr/bin/env bash
# The start-up benchmark: the time from a program's start to its main window being visible,
# for the viewer beside the shutdown timer, under the build's Wine, in one Wine session.
#   bench/startup_bench.sh BUILD_DIR        (e.g. build/wintest, the i686 build; RUNS=3 by default)
# Prints the best of a few runs of each and the ratio. Not a test: nothing passes or fails.
# The viewer's servers are whatever the build names; none need be running (its workers
# work on their own threads and do not hold its window up).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: bench/startup_bench.sh BUILD_DIR}")
runs=${RUNS:-3}
cmake --build "$build" --target startup_timer vexora powoff >/dev/null
session=$build/bench-startup/wine
run=$build/bench-startup/run
rm -rf "$run"
mkdir -p "$run"
cp "$build/viewer/vexora.exe" "$build/powoff/powoff.exe" "$run/"
# The viewer's version check asks nothing when told not to.
printf '[update]\r\nver=yes\r\n' >"$run/conver.ini"
tests/wine/session.sh start "$session" >/dev/null
trap 'tests/wine/session.sh stop "$session" >/dev/null' EXIT

timer=$build/bench/startup_timer.exe
time_program() {  # PROGRAM TITLE: the best of the runs, in ms
  for _ in $(seq "$runs"); do
    tests/wine/wine-run.sh "$session" "$timer" "Z:$run/$1" "$2" | tr -d '\r' | awk '{print $NF}'
  done | sort -n | head -n 1
}
time_program powoff.exe "Vexora-定时关机功能选择项" >/dev/null  # warm up the session
viewer=$(time_program vexora.exe "Vexora网视2013 Beta 5")
powoff=$(time_program powoff.exe "Vexora-定时关机功能选择项")
echo "From the start to the main window being visible, under Wine, best of $runs:"
printf '  vexora (viewer):         %6d ms\n' "$viewer"
printf '  powoff (shutdown timer): %6d ms\n' "$powoff"
awk -v v="$viewer" -v p="$powoff" 'BEGIN { printf "  vexora / powoff: %.2fx\n", v / p }'
