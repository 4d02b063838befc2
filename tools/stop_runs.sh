#!/usr/bin/env bash
# Stops whatever runs of this checkout left running in the build folders given (all of
# build/ without one): the Wine sessions (their Xvfb display and Wine server) and the loopback
# sites (nginx, the fault server) that tests/wine/session.sh, tools/demo_site.sh and
# tests/servers/ started there. tools/test.sh and tools/run.sh call it for their own folders
# on their way out, failures and interruptions included, and before they start, for what a
# killed run (which could not stop anything) left behind.
#   stop_runs.sh [BUILD_FOLDER...]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/nginx_site.sh
folders=()
for folder in "${@:-build}"; do [ -d "$folder" ] && folders+=("$folder"); done
[ ${#folders[@]} -gt 0 ] || exit 0

# Only a process that is what its pid file says: a pid may have been given to another since.
is_running() { [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q -- "$2"; }

# The pid files in the folders, past the Wine prefixes' thousands of files.
pid_files() { find "${folders[@]}" -name prefix -prune -o -type f \( "$@" \) -print0; }

# A session is running while its folder holds its display (and its Xvfb's pid).
while IFS= read -r -d '' session; do
  if [ -f "$session/xvfb.pid" ] && ! is_running "$(cat "$session/xvfb.pid")" Xvfb; then
    rm -f "$session/xvfb.pid"
  fi
  tests/wine/session.sh stop "$session" >/dev/null
  echo "stopped the Wine session in $session"
done < <(pid_files -name display -o -name xvfb.pid | xargs -0 -r -n1 dirname | sort -u | tr '\n' '\0')

while IFS= read -r -d '' pid_file; do
  site=$(dirname "$pid_file")
  if is_running "$(cat "$pid_file")" nginx; then
    nginx_site_stop "$site"
    echo "stopped the site in $site"
  fi
  rm -f "$pid_file"
done < <(pid_files -name nginx.pid)

# The sites' own servers: the official site's fault server, the content site's hostile one.
for server in fault:fault_server.py hostile:hostile_content.py; do
  while IFS= read -r -d '' pid_file; do
    if is_running "$(cat "$pid_file")" "${server#*:}"; then
      kill "$(cat "$pid_file")"
      echo "stopped the ${server%%:*} server in $(dirname "$pid_file")"
    fi
    rm -f "$pid_file"
  done < <(pid_files -name "${server%%:*}.pid")
done
