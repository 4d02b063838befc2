#!/usr/bin/env bash
# The Wine session of a test run: a private Xvfb display, a private Wine prefix (made once)
# and one persistent Wine server.
#   session.sh start DIR   starts them and writes DIR/display
#   session.sh stop DIR    stops them
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
wine_bin=/usr/lib/wine
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all

stop() {
  if [ -f "$dir/display" ]; then
    DISPLAY=$(cat "$dir/display") "$wine_bin/wineserver" -k 2>/dev/null || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid"
  fi
  rm -f "$dir/display"
}

case "$action" in
  stop)
    stop
    echo "wine session stopped"
    ;;
  start)
    stop
    mkdir -p "$dir"
    if [ -n "${VEXORA_DISPLAY:-}" ]; then
      # An existing display (the user's desktop) instead of a private one.
      n=${VEXORA_DISPLAY#:}
    else
      # A free display number: no socket and no lock file.
      n=91
      while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
      setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
      echo $! >"$dir/xvfb.pid"
      for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      [ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start on :$n"; cat "$dir/xvfb.log"; exit 1; }
    fi
    export DISPLAY=":$n"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # Never offer to install Mono or Gecko: the prefix is made without them.
      WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=zh_CN.UTF-8 "$wine_bin/wine64" wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
      "$wine_bin/wineserver" -w
      # A crashing program must fail its test, not wait for someone to close a dialog.
      "$wine_bin/wine64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      # A virtual desktop: Wine itself draws the frames and keeps focus and activation as
      # Windows does, with no window manager on the display.
      "$wine_bin/wine64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
      "$wine_bin/wine64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
      # The Song face a Chinese Windows draws its dialogs in ("MS Shell Dlg" is SimSun
      # there), so that text takes the room it takes there: the Hei font Wine would pick
      # has taller lines and cuts the last lines of a label.
      for face in 'MS Shell Dlg' SimSun NSimSun 宋体 新宋体; do
        LC_ALL=zh_CN.UTF-8 "$wine_bin/wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
          /v "$face" /d 'AR PL UMing CN' /f >/dev/null 2>&1
      done
      # Wine draws the caption buttons with Marlett; it is found in the prefix's own Fonts.
      cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
      "$wine_bin/wineserver" -w
    fi
    # Detached from our output: ctest waits for every holder of the test's pipe to close it.
    "$wine_bin/wineserver" -p >/dev/null 2>&1 </dev/null
    echo ":$n" >"$dir/display"
    echo "wine session on display :$n, prefix $WINEPREFIX"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
