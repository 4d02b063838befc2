#!/usr/bin/env bash
# Takes the documents' screenshots under Wine on a private virtual display: the viewer and its
# pop-up as the main command shows them against the demo site, the message board, the
# shutdown timer, and the updater in the middle of a download from the loopback test site
# (served slowly).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null
out=docs/screenshots
mkdir -p "$out"
# What this script starts stops on every way out.
trap 'tools/stop_runs.sh build/demo/shots-session build/wintest/shots-session build/wintest/shots-site build/wintest/shots-content >/dev/null' EXIT
env -u DISPLAY tools/run.sh >/dev/null
cp out/screenshots/viewer.png out/screenshots/popup.png "$out/"
echo "screenshots: $out/viewer.png, $out/popup.png"
# The installer's first page, from the demo release the main command built.
installer_session=build/demo/shots-session
tests/wine/session.sh start "$installer_session" >/dev/null
tests/wine/wine-run.sh "$installer_session" build/demo/vexora-setup.exe &
sleep 6
DISPLAY=$(cat "$installer_session/display") import -window root "$out/.screen.png"
convert "$out/.screen.png" -bordercolor "$(convert "$out/.screen.png" -format '%[pixel:p{0,0}]' info:)" \
  -border 1 -fuzz 3% -trim +repage "$out/installer.png"
rm -f "$out/.screen.png"
echo "screenshot: $out/installer.png"
tests/wine/session.sh stop "$installer_session" >/dev/null

cmake --preset wintest >/dev/null
cmake --build --preset wintest --target vexora powoff update standin >/dev/null
session=build/wintest/shots-session
site=build/wintest/shots-site
port=$(sed -n 's/^VEXORA_OFFICIAL_PORT:STRING=//p' build/wintest/CMakeCache.txt)
tests/servers/official_site.sh start "$site" "$port" build/wintest/tests/win/standin.exe \
  "$(sed -n 's/^VEXORA_SIGNING_KEY_FILE=//p' build/wintest/servers.env)" >/dev/null
# The content server, with a notice, the current version and a few ads (GBK).
content=build/wintest/shots-content
content_port=$(sed -n 's/^VEXORA_CONTENT_HOST:STRING=.*://p' build/wintest/CMakeCache.txt)
tests/servers/content_site.sh start "$content" "$content_port" >/dev/null
printf '欢迎使用Vexora网视 今晚8点 高清首播' | iconv -f UTF-8 -t GBK >"$content/docroot/ruanjian/db/5.2.txt"
sed -n 's/^VEXORA_VERSION=//p' build/wintest/servers.env | tr -d '\n' >"$content/docroot/ruanjian/sj.txt"
printf '今日推荐：高清电影频道
http://www.vexora.com.cn/
体育直播 精彩不停
http://www.vexora.com.cn/
' |
  iconv -f UTF-8 -t GBK >"$content/docroot/ruanjian/ad.txt"
tests/wine/session.sh start "$session" >/dev/null
display=$(cat "$session/display")

# The window cut out of the desktop around it.
shoot() {
  DISPLAY=$display import -window root "$out/.screen.png"
  convert "$out/.screen.png" -bordercolor "$(convert "$out/.screen.png" -format '%[pixel:p{0,0}]' info:)" \
    -border 1 -fuzz 3% -trim +repage "$out/$1"
  rm -f "$out/.screen.png"
  echo "screenshot: $out/$1"
}

run=$(realpath -m "$session/run")
mkdir -p "$run"
cp build/wintest/viewer/vexora.exe "$run/"
tests/wine/wine-run.sh "$session" "$run/vexora.exe" &
sleep 8
# The message board, from the main menu: the menu button, then "建议/投诉" with the keys.
left=$(( (1024 - 960) / 2 )) top=$(( (768 - 670) / 2 ))
DISPLAY=$display xdotool mousemove $((left + 845)) $((top + 13)) click 1
sleep 1
for _ in 1 2 3 4; do DISPLAY=$display xdotool key Down; sleep 0.2; done
DISPLAY=$display xdotool key Return
sleep 2
DISPLAY=$display import -window root "$out/.screen.png"
convert "$out/.screen.png" -crop 404x392+$(( (1024 - 404) / 2 ))+$(( (768 - 392) / 2 )) +repage "$out/message_board.png"
rm -f "$out/.screen.png"
echo "screenshot: $out/message_board.png"
kill %1 2>/dev/null || true
tests/wine/session.sh stop "$session" >/dev/null
tests/wine/session.sh start "$session" >/dev/null

tests/wine/wine-run.sh "$session" build/wintest/powoff/powoff.exe &
sleep 6
shoot powoff.png
kill %1 2>/dev/null || true
tests/wine/session.sh stop "$session" >/dev/null
tests/wine/session.sh start "$session" >/dev/null

cp build/wintest/updater/update.exe "$run/"
touch "$site/mode/slow"
tests/wine/wine-run.sh "$session" "$run/update.exe" &
sleep 6
shoot updater.png
kill %1 2>/dev/null || true
