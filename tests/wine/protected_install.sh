#!/usr/bin/env bash
# Puts a copy of a run directory where the standard user of a session (session.sh) cannot
# write: the prefix's Program Files (x86)\Vexora, owned by root, as an installation made for
# all users of a machine meets each of them.
#   protected_install.sh SESSION_DIR RUN_DIR
set -euo pipefail
session=$(realpath -m "$1")
run=$(realpath -m "$2")
[ -f "$session/user" ] || { echo "no standard user's session in $session" >&2; exit 1; }
[ -f "$run/vexora.exe" ] || { echo "no run directory in $run" >&2; exit 1; }
target="$session/prefix/drive_c/Program Files (x86)/Vexora"
rm -rf "$target"
cp -r "$run" "$target"
chown -R root:root "$target"
chmod -R u=rwX,go=rX "$target"
echo "protected installation in $target"
