#!/usr/bin/env bash
# Runs a command inside the Wine environment: the Debian unstable tree that tools/setup.sh
# prepares, whose Wine runs 32-bit Windows programs in a 64-bit prefix, in its WoW64 mode or
# emulated (tests/wine/i686_way.sh; Debian 12's Wine cannot: the kernel here starts no 32-bit
# ELF). The command sees the checkout, /tmp (and so
# the X display sockets) and the host's network at the same places as the host does; the
# mounts live in a mount namespace of the command's own and vanish with its last process.
#   wow64.sh DIR COMMAND [ARGS...]   runs COMMAND in the folder DIR
# VEXORA_WOW64 names the tree (default /var/cache/vexora/sid). VEXORA_WINE_USER names a user
# of the tree (tools/setup.sh makes "vexora-user") that COMMAND then runs as, with its own
# home: a standard user, whom file modes bind. Only root can switch to it.
set -euo pipefail
root=${VEXORA_WOW64:-/var/cache/vexora/sid}
checkout=$(realpath "$(dirname "$0")/../..")
if [ ! -d "$root/usr/lib/x86_64-linux-gnu/wine/i386-windows" ]; then
  echo "wow64.sh: no WoW64 Wine in $root: run tools/setup.sh" >&2
  exit 1
fi
# Root binds and changes root as it is; anybody else does it as root of a user namespace
# of their own, which owns nothing outside the mounts it makes.
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
user=${VEXORA_WINE_USER:-}
if [ -n "$user" ] && [ "$(id -u)" -ne 0 ]; then
  echo "wow64.sh: only root can run a command as $user" >&2
  exit 1
fi
exec "${namespace[@]}" bash -c '
  root=$1 checkout=$2 user=$3 dir=$4
  shift 4
  mount --bind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --bind /tmp "$root/tmp"
  mkdir -p "$root$checkout" 2>/dev/null ||
    { echo "wow64.sh: cannot make $checkout in $root: run it once as root" >&2; exit 1; }
  if [ -n "$user" ]; then
    # The user must reach the checkout wherever it lies: a folder on its way that others
    # may not enter (root'"'"'s home, a mktemp -d folder) is covered, in this namespace only,
    # by an empty one they may enter, which holds just the way on.
    path=
    rest=${checkout#/}
    while [ -n "$rest" ]; do
      part=${rest%%/*}
      [ "$part" = "$rest" ] && rest= || rest=${rest#*/}
      path=$path/$part
      [ -n "$rest" ] || break
      if [ $(( 0$(stat -L -c %a "$root$path") & 1 )) -eq 0 ]; then
        mount -t tmpfs -o mode=755,size=1m vexora-way "$root$path"
      fi
      mkdir -p "$root$path/${rest%%/*}"
    done
  fi
  mount --bind "$checkout" "$root$checkout"
  as_user=()
  [ -z "$user" ] || as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
    env HOME="/home/$user" USER="$user" LOGNAME="$user")
  exec chroot "$root" "${as_user[@]}" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
' wow64 "$root" "$checkout" "$user" "$1" "${@:2}"
