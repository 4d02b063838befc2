#!/usr/bin/env bash
# Runs a Windows program in the test run's Wine session (see session.sh).
#   wine-run.sh SESSION_DIR PROGRAM [ARGS...]
set -euo pipefail
dir=$(realpath -m "$1")
shift
if [ ! -f "$dir/display" ]; then
  echo "no Wine session in $dir: run the tests through ctest, or tests/wine/session.sh start $dir" >&2
  exit 1
fi
export WINEPREFIX="$dir/prefix"
export DISPLAY
DISPLAY=$(cat "$dir/display")
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES=mscoree=
# The ANSI code page 936 (the locale need not be generated; bash itself is spared it).
exec env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@"
