#!/usr/bin/env bash
# The main job: builds the suite and opens the shutdown timer under Wine. On a machine
# without a display it runs on a private virtual display, saves a screenshot in
# out/screenshots/ and closes the program; on a desktop it stays open until closed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target powoff
session=build/win64/run-session
shots=out/screenshots
mkdir -p "$shots"

headless=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  headless=0
  export VEXORA_DISPLAY=$DISPLAY
fi
tests/wine/session.sh start "$session"
trap 'tests/wine/session.sh stop "$session" >/dev/null' EXIT
display=$(cat "$session/display")

tests/wine/wine-run.sh "$session" build/win64/shutdown_timer/powoff.exe &
program=$!
sleep 6
# The whole screen, and the window cut out of the desktop around it.
DISPLAY=$display import -window root "$shots/screen.png"
convert "$shots/screen.png" -bordercolor "$(convert "$shots/screen.png" -format '%[pixel:p{0,0}]' info:)" \
  -border 1 -fuzz 3% -trim +repage "$shots/powoff.png"
echo "screenshot: $shots/powoff.png"
if [ "$headless" = 1 ]; then
  kill "$program" 2>/dev/null || true
else
  wait "$program" || true
fi
