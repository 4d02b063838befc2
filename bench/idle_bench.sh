#!/usr/bin/env bash
# The idle benchmark: the processor time the viewer takes while nothing changes (its pop-up
# closed, no ad list, so no ticker; no servers running), over IDLE_SECONDS (60 by default),
# as the share of one core, under the build's Wine, the way this machine runs i686 programs
# (or VEXORA_I686=emulated). The viewer's Linux process is sampled from /proc (utime + stime).
#   bench/idle_bench.sh BUILD_DIR        (e.g. build/wintest, the i686 build)
# Not a test: nothing passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: bench/idle_bench.sh BUILD_DIR}")
seconds=${IDLE_SECONDS:-60}
cmake --build "$build" --target idle_probe vexora >/dev/null
session=$build/bench-idle/wine
run=$build/bench-idle/run
rm -rf "$run"
mkdir -p "$run"
cp "$build/viewer/vexora.exe" "$run/"
# The version check asks nothing when told not to.
printf '[update]\r\nver=yes\r\n' >"$run/conver.ini"
tests/wine/session.sh start "$session" >/dev/null
trap 'tests/wine/session.sh stop "$session" >/dev/null' EXIT
way=$(cat "$session/way")

tests/wine/wine-run.sh "$session" "$run/vexora.exe" >/dev/null 2>&1 &
if ! tests/wine/wine-run.sh "$session" "$build/bench/idle_probe.exe" | tr -d '\r' | grep -q "pop-up closed"; then
  echo "the viewer's pop-up never came" >&2
  exit 1
fi
# A process of this session (its Wine prefix) whose command line matches: the viewer's own,
# and the session's Wine server, which works for the viewer at each of its wake-ups.
session_process() {
  local found=
  for candidate in $(pgrep -f "$1" || true); do
    if tr '\0' '\n' <"/proc/$candidate/environ" 2>/dev/null | grep -qx "WINEPREFIX=$session/prefix"; then
      found=$candidate
    fi
  done
  echo "$found"
}
pid=$(session_process 'vexora\.exe')
server=$(session_process 'wineserver')
[ -n "$pid" ] && [ -n "$server" ] || { echo "no viewer process, or no Wine server" >&2; exit 1; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
sleep 5  # what the close set going settles first: not counted
before=$(ticks "$pid") server_before=$(ticks "$server")
sleep "$seconds"
after=$(ticks "$pid") server_after=$(ticks "$server")
hz=$(getconf CLK_TCK)
echo "the viewer idle over $seconds s, pop-up closed, i686 programs $way (processor time in ticks of 1/$hz s):"
share() {
  awk -v t="$2" -v hz="$hz" -v s="$seconds" -v what="$1" \
    'BEGIN { printf "  %s: %.2f s, %.2f%% of one core\n", what, t / hz, 100 * t / hz / s }'
}
share "the viewer's process" $((after - before))
share "its Wine server" $((server_after - server_before))
tests/wine/wine-run.sh "$session" "C:\\windows\\system32\\taskkill.exe" /f /im vexora.exe >/dev/null 2>&1 || true
