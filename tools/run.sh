#!/usr/bin/env bash
# The main job: builds the demo release (the shipped i686 programs pointed at the local demo
# site, with the x86 installer), starts the demo site, installs the suite with its own
# installer into a private 64-bit Wine prefix (tests/wine/wow64.sh; the i686 programs run
# the way tests/wine/i686_way.sh finds for this machine, which setup prints) and opens the
# viewer. On a machine without a display it runs on a private virtual display, saves
# screenshots of what appears in out/screenshots/ and closes the viewer; on a desktop the
# viewer stays open until you close it. The site and the Wine session stop when the run
# ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset demo >/dev/null
cmake --build --preset demo --target release
build=build/demo
site=$build/site
session=$build/run-session
shots=out/screenshots
mkdir -p "$shots"

headless=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  headless=0
  export VEXORA_DISPLAY=$DISPLAY
fi
# What this run starts stops with it, on every way out; what a killed run left stops first.
tools/stop_runs.sh "$build"
trap 'tools/stop_runs.sh "$build" >/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tools/demo_site.sh start "$site" "$build"
# As the suite's users run it: a standard user (only root can switch to that user).
[ "$(id -u)" -ne 0 ] || export VEXORA_WINE_USER=vexora-user
tests/wine/session.sh start "$session"
display=$(cat "$session/display")

# A fresh installation, as a user's: the installer in silent mode, into its default folder,
# the user's own program folder.
users=$session/prefix/drive_c/users
rm -rf "$users"/*/AppData/Local/Programs/Vexora
tests/wine/wine-run.sh "$session" "$build/vexora-setup.exe" /S
installed=$(ls -d "$users"/*/AppData/Local/Programs/Vexora)
echo "installed in $installed: $(ls "$installed" | tr '\n' ' ')"

user_folder=${installed%/AppData/Local/Programs/Vexora}
tests/wine/wine-run.sh "$session" "C:\\users\\${user_folder##*/}\\AppData\\Local\\Programs\\Vexora\\vexora.exe" &
viewer=$!
if [ "$headless" = 0 ]; then
  wait "$viewer" || true
  exit 0
fi

# The main window is centred on the 1024x768 screen; the pop-up fades in at its
# bottom-right corner two seconds after the start; the ticker rolls at the bottom left.
screen() { DISPLAY=$display import -window root "$shots/$1"; }
sleep 9
screen screen.png
convert "$shots/screen.png" -crop 960x670+32+49 +repage "$shots/viewer.png"
convert "$shots/screen.png" -crop 360x320+664+418 +repage "$shots/popup.png"
sleep 2
screen screen-later.png
convert "$shots/screen-later.png" -crop 260x40+110+675 +repage "$shots/ticker-later.png"
convert "$shots/screen.png" -crop 260x40+110+675 +repage "$shots/ticker.png"
echo "screenshots: $shots/screen.png, viewer.png, popup.png, ticker.png and ticker-later.png (2 s apart)"
kill "$viewer" 2>/dev/null || true
