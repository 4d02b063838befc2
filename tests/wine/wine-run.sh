#!/usr/bin/env bash
# Runs a Windows program in the test run's Wine session (see session.sh), in the Wine
# environment: 32-bit programs the way the session runs them, 64-bit programs natively.
#   wine-run.sh SESSION_DIR PROGRAM [ARGS...]
set -euo pipefail
dir=$(realpath -m "$1")
shift
here=$(dirname "$(realpath "$0")")
if [ ! -f "$dir/display" ]; then
  echo "no Wine session in $dir: run the tests through ctest, or tests/wine/session.sh start $dir" >&2
  exit 1
fi
# A standard user's session (session.sh) runs its programs as that user.
[ -f "$dir/user" ] && export VEXORA_WINE_USER=$(cat "$dir/user")
# Wine starts its system processes (services, device drivers, the desktop) on demand from
# the first program of a session, and they inherit that program's output. They outlive it,
# so a pipe handed to them (ctest's) would never close: the program writes to a file, which
# is shown when it ends.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The ANSI code page 936 comes from the zh_CN locale (VEXORA_WINE_LOCALE gives another, for
# a test of a user elsewhere). VEXORA_I686_WAY tells a test which way the session runs i686
# programs (wow64 or emulated).
"$here/wow64.sh" "$PWD" env WINEPREFIX="$dir/prefix" DISPLAY="$(cat "$dir/display")" \
  VEXORA_I686_WAY="$(cat "$dir/way")" \
  WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES=mscoree= LC_ALL="${VEXORA_WINE_LOCALE:-zh_CN.UTF-8}" \
  "$(cat "$dir/wine")" "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
exit "$status"
