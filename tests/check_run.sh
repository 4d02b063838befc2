#!/usr/bin/env bash
# What tools/run.sh promises beyond its screenshots, with the demo release tools/test.sh has
# made:
#   1. a loopback port the demo site needs that something else holds stops the run at once,
#      naming the port and its holder, and leaves nothing of the run behind;
#   2. a run interrupted after the installation (the user's Ctrl-C, a CI time-out) stops its
#      site, its Wine session and every Windows program in it;
#   3. the standard user's session works from a checkout inside a folder that user may not
#      enter (a mktemp -d folder, mode 700), as a clone in root's home is;
#   4. a run of one checkout, in the emulated way, while another checkout's Wine session has
#      emulated programs running: the set-up leaves the files they run from alone, both go on.
# Cases 3 and 4 run the i686 programs emulated, whichever way this machine takes: the other
# checkout's session of case 4 is case 3's.
# Runs as root, as tools/test.sh does: only root plays the standard user, and reads other
# processes' environments.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
build=build/demo
site=$checkout/$build/site
session=$checkout/$build/run-session
[ -f "$build/vexora-setup.exe" ] || { echo "check_run: no demo release in $build" >&2; exit 1; }
scratch=$(mktemp -d)
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  [ ! -d "$scratch/clone" ] || "$scratch/clone/tests/wine/session.sh" stop "$scratch/clone/session" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The processes of the demo run: its nginx (by its configuration), its Xvfb, Wine server,
# Wine programs and emulators (by the prefix in their environment).
run_processes() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    # Kernel threads and processes that end meanwhile have nothing to read.
    if { tr '\0' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF "$site/" ||
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$session/prefix"; then
      echo "$pid $({ tr "\\0" " " <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-100)"
    fi
  done
}
expect_nothing_left() {
  local left
  left=$(run_processes)
  if [ -n "$left" ]; then
    echo "check_run: FAILED, $1 left running:" >&2
    echo "$left" >&2
    exit 1
  fi
}

. "$build/servers.env"
port=${VEXORA_BANNER_HOST##*:}

echo "check_run: 1. the banner server's port $port held by another program"
python3 -c 'import socket,sys,time; s=socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(600)' "$port" &
holder=$!
for _ in $(seq 50); do ss -Hltn "sport = :$port" | grep -q . && break; sleep 0.1; done
status=0
output=$(tools/run.sh 2>&1) || status=$?
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=
if [ "$status" = 0 ] || ! grep -q "port $port is taken: .*python3" <<<"$output"; then
  echo "check_run: FAILED, the run did not stop on the taken port (status $status):" >&2
  echo "$output" | tail -20 >&2
  exit 1
fi
expect_nothing_left "the run that stopped on a taken port"
echo "check_run: it stopped: $(grep "port $port is taken" <<<"$output")"

echo "check_run: 2. a run interrupted after the installation"
log=$scratch/run.log
# As Ctrl-C in a terminal: SIGINT, which a script's background command would ignore.
python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
  tools/run.sh >"$log" 2>&1 &
run=$!
for _ in $(seq 600); do grep -q '^installed in' "$log" && break; kill -0 "$run" 2>/dev/null || break; sleep 0.5; done
if ! grep -q '^installed in' "$log"; then
  echo "check_run: FAILED, the run did not install the suite:" >&2
  tail -20 "$log" >&2
  exit 1
fi
[ -n "$(run_processes)" ] || { echo "check_run: FAILED, nothing of the run was found running before the interruption" >&2; exit 1; }
kill -INT "$run"
wait "$run" || true
expect_nothing_left "the interrupted run"
echo "check_run: the interrupted run left nothing running"

echo "check_run: 3. the standard user's session from a checkout in a folder only root may enter"
VEXORA_I686=emulated tools/setup.sh >/dev/null
chmod 700 "$scratch"
mkdir -p "$scratch/clone/tests"
cp -r tests/wine "$scratch/clone/tests/wine"
cp "build/wintest/tests/win/standin.exe" "$scratch/clone/standin.exe"
VEXORA_I686=emulated VEXORA_WINE_USER=vexora-user "$scratch/clone/tests/wine/session.sh" start "$scratch/clone/session" >/dev/null
# From inside that clone: a program runs in the folder it was started from, which the user
# must be able to enter.
(cd "$scratch/clone" && VEXORA_STANDIN_LOG="Z:${scratch//\//\\}\\clone\\session\\standin.log" \
  tests/wine/wine-run.sh "$scratch/clone/session" "$scratch/clone/standin.exe" hello)
if ! grep -q 'standin.exe|.*hello' "$scratch/clone/session/standin.log" 2>/dev/null; then
  echo "check_run: FAILED, the standard user's program did not run from $scratch/clone" >&2
  exit 1
fi
echo "check_run: the standard user ran an i686 program from $scratch/clone (its folder: mode $(stat -c %a "$scratch"))"

echo "check_run: 4. a run in the emulated way while the other checkout's emulated programs run"
cp "$build/run/powoff.exe" "$scratch/clone/powoff.exe"
(cd "$scratch/clone" && tests/wine/wine-run.sh "$scratch/clone/session" "$scratch/clone/powoff.exe") >/dev/null 2>&1 &
other=
for _ in $(seq 1200); do
  other=$(pgrep -f 'qemu-i386.*powoff\.exe' | head -n 1) && break
  sleep 0.1
done
[ -n "$other" ] || { echo "check_run: FAILED, the other checkout's powoff.exe did not start emulated" >&2; exit 1; }
status=0
VEXORA_I686=emulated tools/run.sh >"$scratch/emulated-run.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "check_run: FAILED, tools/run.sh ended with $status beside the other checkout's programs:" >&2
  tail -20 "$scratch/emulated-run.log" >&2
  exit 1
fi
kill -0 "$other" 2>/dev/null || { echo "check_run: FAILED, the other checkout's powoff.exe did not survive the run" >&2; exit 1; }
"$scratch/clone/tests/wine/session.sh" stop "$scratch/clone/session" >/dev/null
echo "check_run: tools/run.sh passed emulated while the other checkout's powoff.exe ran on (pid $other)"
