#!/usr/bin/env bash
# The site of the suite's end-to-end roads: the demo site of the demo build, plus the next
# release it can announce. DIR/next is that release's run directory (each program with a
# mark appended, a longer change log, another start page), DIR/next.zip its update archive
# signed with the demo build's key, DIR/truncated.zip the same cut in half and DIR/foreign.zip
# the same release signed with another key, as another build's development archive is,
# DIR/current.zip the demo release's own archive (signed as the installed version). The
# tests choose what DIR/official/gx.zip is.
#   road_site.sh start DIR DEMO_BUILD
#   road_site.sh stop DIR
set -euo pipefail
here=$(dirname "$0")
action=$1
dir=$(realpath -m "$2")
if [ "$action" = stop ]; then
  "$here/../../tools/demo_site.sh" stop "$dir"
  exit 0
fi
build=$(realpath -m "$3")
if [ ! -f "$build/vexora-setup.exe" ] || [ ! -f "$build/gx.zip" ]; then
  echo "no demo release in $build: cmake --preset demo && cmake --build --preset demo --target release" >&2
  exit 1
fi
"$here/../../tools/demo_site.sh" start "$dir" "$build"
cp -r "$build/run" "$dir/next"
for program in vexora update powoff; do printf '\r\n#next release 5.7\r\n' >>"$dir/next/$program.exe"; done
"$here/set_product_version.py" "$dir/next/vexora.exe" 5.7
{ printf '5.7\r\n- 演示用的新版本。\r\n\r\n' | iconv -f UTF-8 -t GBK; cat "$build/run/更新日志.txt"; } >"$dir/next/更新日志.txt"
printf '<html><body>5.7</body></html>\r\n' >"$dir/next/sk/mb.ht"
"$here/../../tools/make_update_archive.sh" "$dir/next" "$dir/next.zip"
cp "$dir/next.zip" "$dir/foreign.zip"
# shellcheck disable=SC1091
. "$build/servers.env"
python3 "$here/../../tools/update_signing.py" sign "$dir/next.zip" "$VEXORA_SIGNING_KEY_FILE" 5.7
python3 "$here/../../tools/update_signing.py" new-key "$dir/foreign.pem"
python3 "$here/../../tools/update_signing.py" sign "$dir/foreign.zip" "$dir/foreign.pem" 5.7
cp "$build/gx.zip" "$dir/current.zip"
size=$(stat -c %s "$dir/next.zip")
head -c $((size / 2)) "$dir/next.zip" >"$dir/truncated.zip"
# The roads run as a standard user, who chooses what the site serves.
chmod -R a+rwX "$dir/content" "$dir/official"
echo "road site: next.zip $size bytes"
