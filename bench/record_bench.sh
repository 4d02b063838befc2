#!/usr/bin/env bash
# The record benchmark: an upgrade and an uninstall of an installation whose record of files
# lists many lines (2,000, then 20,000 by default, all in one folder), under the build's
# Wine, with the build's uninst.exe (what the installer runs to put its files in place, and
# what the entry names). Prints the times and how the uninstall's time grows with the record
# (linear: ten times the lines, at most ten times the time); nothing passes or fails.
#   bench/record_bench.sh BUILD_DIR     (a build with its release made: build/demo, build/win32)
# LINES="n ..." sets the numbers of lines the updates added.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: bench/record_bench.sh BUILD_DIR}")
counts=${LINES:-2000 20000}
cmake --build "$build" --target release >/dev/null
work=$build/bench-record
session=$work/wine
rm -rf "$work/stage"
mkdir -p "$work/stage"
cp -r "$build/run/." "$work/stage/"
cp "$build/installer/uninst.exe" "$work/stage/"
tests/wine/session.sh start "$session" >/dev/null
trap 'tests/wine/session.sh stop "$session" >/dev/null' EXIT
seconds() {
  local start=$(date +%s.%N)
  "$@" >/dev/null
  awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { print end - start }'
}
first_lines= first_time=
for lines in $counts; do
rm -rf "$work/folder"
mkdir -p "$work/folder/extra"

# An installation of the release whose updates added `lines` files, each in the record.
tests/wine/wine-run.sh "$session" "$work/stage/uninst.exe" "/install=Z:$work/folder" /S
python3 - "$work/folder" "$lines" <<'PY'
import os, sys
folder, lines = sys.argv[1], int(sys.argv[2])
names = ["extra\\f%05d.dat" % i for i in range(lines)]
for name in names:
    with open(os.path.join(folder, name.replace("\\", "/")), "wb") as f:
        f.write(b"added by an update")
with open(os.path.join(folder, "install.vxfiles"), "ab") as f:
    f.write("".join(n + "\r\n" for n in names).encode("ascii"))
PY
upgrade=$(seconds tests/wine/wine-run.sh "$session" "$work/stage/uninst.exe" "/install=Z:$work/folder" /S)
recorded=$(grep -c . "$work/folder/install.vxfiles")
uninstall=$(seconds tests/wine/wine-run.sh "$session" "$work/folder/uninst.exe" /S) || true
left=$( (find "$work/folder" -type f 2>/dev/null || true) | wc -l)
echo "An installation whose record lists $recorded lines ($lines added by updates), under Wine:"
printf '  upgrade (put in place, record merged): %6.2f s\n' "$upgrade"
printf '  uninstall (%d files taken away):      %6.2f s  (%d files left)\n' "$((recorded + 1))" "$uninstall" "$left"
if [ -z "$first_time" ]; then
  first_lines=$lines first_time=$uninstall
else
  awk -v a="$first_time" -v b="$uninstall" -v la="$first_lines" -v lb="$lines" \
    'BEGIN { printf "  uninstall time %d lines / %d lines: %.2fx for %.1fx the lines\n", lb, la, b / a, lb / la }'
fi
done
echo "i686 programs $(cat "$session/way")"
