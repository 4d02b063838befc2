#!/usr/bin/env bash
# The Wine session of a test run, in the Wine environment (wow64.sh): a private Xvfb
# display, a private 64-bit Wine prefix (made once) and one persistent Wine server. The
# i686 programs run the way i686_way.sh decides for this machine (Wine's WoW64 mode, or
# emulated), which the start prints before any Windows program runs.
#   session.sh start DIR   starts them and writes DIR/display, DIR/way and DIR/wine (the
#                          Wine loader that wine-run.sh starts programs with)
#   session.sh stop DIR    stops them
# With VEXORA_WINE_USER set (to "vexora-user", see wow64.sh) at the start, the session is a
# standard user's: the display, the prefix and the Wine server are that user's, the prefix's
# system folders (system32, syswow64) and Program Files folders belong to root and take no
# file from the user, as on Windows; DIR/user names the user for wine-run.sh.
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
[ -f "$dir/user" ] && export VEXORA_WINE_USER=$(cat "$dir/user")
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
wineserver=/usr/lib/x86_64-linux-gnu/wine/wineserver
inside() { "$here/wow64.sh" "$dir" env WINEPREFIX="$WINEPREFIX" WINEDEBUG="$WINEDEBUG" LC_ALL=zh_CN.UTF-8 "$@"; }
# The Wine loader of each way: Wine's own, or its copy that hands 32-bit processes to the
# emulated i386 loader (tools/setup.sh).
loader_of() {
  case "$1" in
    wow64) echo wine ;;
    emulated) echo /usr/lib/x86_64-linux-gnu/wine-i386-emulated/wine64 ;;
  esac
}

stop() {
  if [ -f "$dir/display" ]; then
    inside DISPLAY="$(cat "$dir/display")" "$wineserver" -k 2>/dev/null || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid"
  fi
  rm -f "$dir/display" "$dir/way" "$dir/wine"
}

case "$action" in
  stop)
    stop
    echo "wine session stopped"
    ;;
  start)
    stop
    way_line=$("$here/i686_way.sh" --ready) || exit 1
    way=${way_line%% *}
    wine=$(loader_of "$way")
    echo "i686 programs run $way_line"
    mkdir -p "$dir"
    # A start that fails half-way stops what it started.
    started=no
    trap '[ "$started" = yes ] || stop' EXIT
    # A prefix is made by one way's Wine and kept for that way.
    if [ -e "$WINEPREFIX" ] && [ "$(cat "$WINEPREFIX/.vexora-i686-way" 2>/dev/null)" != "$way" ]; then
      rm -rf "$WINEPREFIX"
    fi
    if [ -n "${VEXORA_WINE_USER:-}" ]; then
      echo "$VEXORA_WINE_USER" >"$dir/user"
      uid=$("$here/wow64.sh" / id -u)
      # The session's folder and logs (of an earlier session as root too) become the user's.
      owner=$uid:$("$here/wow64.sh" / id -g)
      chown "$owner" "$dir"
      find "$dir" -mindepth 1 -maxdepth 1 ! -name prefix -exec chown -R "$owner" {} +
      # Wine takes only a prefix of the user's own.
      if [ -e "$WINEPREFIX" ] && [ "$(stat -c %u "$WINEPREFIX")" != "$uid" ]; then rm -rf "$WINEPREFIX"; fi
    fi
    if [ -n "${VEXORA_DISPLAY:-}" ]; then
      # An existing display (the user's desktop) instead of a private one.
      n=${VEXORA_DISPLAY#:}
    else
      # A free display number: no socket and no lock file. Sessions starting at once (the
      # test runs of two checkouts, the two builds' tests of one) take turns choosing.
      exec 9>/tmp/.vexora-display-choice.lock
      flock 9
      n=91
      while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
      inside sh -c 'setsid Xvfb ":$1" -screen 0 1024x768x24 -nolisten tcp >"$2" 2>&1 </dev/null 9>&- & echo $! >"$3"' \
        xvfb "$n" "$dir/xvfb.log" "$dir/xvfb.pid"
      for _ in $(seq 300); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      [ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start on :$n"; cat "$dir/xvfb.log"; exit 1; }
      exec 9>&-
    fi
    export DISPLAY=":$n"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # Never offer to install Mono or Gecko: the prefix is made without them.
      inside DISPLAY="$DISPLAY" WINEDLLOVERRIDES=mscoree,mshtml= "$wine" wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
      inside "$wineserver" -w
      inside DISPLAY="$DISPLAY" sh -c '
        wine=$1
        # A crashing program must fail its test, not wait for someone to close a dialog.
        "$wine" reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f
        # A virtual desktop: Wine itself draws the frames and keeps focus and activation as
        # Windows does, with no window manager on the display.
        "$wine" reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f
        "$wine" reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 1024x768 /f
        # The Song face a Chinese Windows draws its dialogs in ("MS Shell Dlg" is SimSun
        # there), so that text takes the room it takes there: the Hei font Wine would pick
        # has taller lines and cuts the last lines of a label.
        for face in "MS Shell Dlg" SimSun NSimSun 宋体 新宋体; do
          "$wine" reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes" \
            /v "$face" /d "AR PL UMing CN" /f
        done
        # Wine draws the caption buttons with Marlett; it is found in the prefix'"'"'s own Fonts.
        cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || true
      ' sh "$wine" >/dev/null 2>&1 </dev/null
      inside "$wineserver" -w
      echo "$way" >"$WINEPREFIX/.vexora-i686-way"
    fi
    if [ -n "${VEXORA_WINE_USER:-}" ]; then
      # What a standard user may not write on Windows: the system folders and the programs'
      # folders. Root keeps them, at every start; the user reads them.
      drive_c=$WINEPREFIX/drive_c
      mkdir -p "$drive_c/Program Files" "$drive_c/Program Files (x86)"
      for protected in "$drive_c/windows/system32" "$drive_c/windows/syswow64" \
        "$drive_c/Program Files" "$drive_c/Program Files (x86)"; do
        chown -R -h root:root "$protected"
        chmod -R go-w "$protected"
      done
    fi
    # Detached from our output: ctest waits for every holder of the test's pipe to close it.
    inside "$wineserver" -p >/dev/null 2>&1 </dev/null
    echo "$way" >"$dir/way"
    echo "$wine" >"$dir/wine"
    echo ":$n" >"$dir/display"
    started=yes
    echo "wine session on display :$n, prefix $WINEPREFIX, i686 programs $way"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
