#!/usr/bin/env bash
# Which way the i686 programs (the shipped build and its test programs) run under Wine on
# this machine, and why:
#   wow64     Wine's WoW64 mode: each 32-bit program in a 64-bit process that switches to
#             32-bit code, natively. Needs a kernel that runs 32-bit code in a 64-bit process.
#   emulated  each 32-bit program in Wine's i386 loader under qemu-i386, beside the native
#             64-bit Wine of the same 64-bit prefix (tools/setup.sh installs it): for kernels
#             that refuse 32-bit code.
# VEXORA_I686 chooses: auto (the default) takes wow64 where tests/wine/probe_32bit_code.c
# finds that the kernel runs 32-bit code and emulated where it refuses; wow64 or emulated
# asks for that way. Prints one line: the way's name first, then what it is and why it was
# taken. A way that cannot run here stops with the cause and the remedy on standard error
# and exit status 1: never another way instead.
#   i686_way.sh          decides
#   i686_way.sh --ready  decides and checks that the Wine environment (VEXORA_WOW64) holds
#                        what that way needs
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=${VEXORA_WOW64:-/var/cache/vexora/sid}
asked=${VEXORA_I686:-auto}

fail() {
  echo "i686 programs cannot run here: $1" >&2
  echo "remedy: $2" >&2
  exit 1
}

case "$asked" in
  auto | wow64 | emulated) ;;
  *) fail "VEXORA_I686=$asked is not a way" "set VEXORA_I686 to auto, wow64 or emulated, or unset it" ;;
esac
[ "$(uname -m)" = x86_64 ] ||
  fail "this is a $(uname -m) machine; both ways need an x86-64 kernel" "run on an x86-64 machine"

# The probe, built with the host's compiler for this one question.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! gcc -O2 -no-pie -o "$tmp/probe" "$here/probe_32bit_code.c" 2>"$tmp/gcc.log"; then
  cat "$tmp/gcc.log" >&2
  fail "the probe of 32-bit code (tests/wine/probe_32bit_code.c) does not build" "run tools/setup.sh, which installs gcc"
fi
status=0
verdict=$("$tmp/probe" 2>&1) || status=$?
case "$status" in
  0) runs_32bit=yes ;;
  1) runs_32bit=no ;;
  *) fail "the probe of 32-bit code could not run (status $status: $verdict)" "report this machine's kernel (uname -a) with the probe's output" ;;
esac

case "$asked:$runs_32bit" in
  auto:yes) way=wow64 why="this kernel runs 32-bit code in a 64-bit process (probe: $verdict)" ;;
  auto:no) way=emulated why="this kernel refuses 32-bit code in a 64-bit process (probe: $verdict)" ;;
  wow64:yes) way=wow64 why="VEXORA_I686=wow64 asks for it (probe: $verdict)" ;;
  wow64:no) fail "VEXORA_I686=wow64 asks for Wine's WoW64 mode, but this kernel refuses 32-bit code in a 64-bit process (probe: $verdict)" \
    "unset VEXORA_I686 (or set it to auto or emulated) to run the i686 programs under emulation" ;;
  emulated:*) way=emulated why="VEXORA_I686=emulated asks for it (probe: $verdict)" ;;
esac

if [ "${1:-}" = --ready ]; then
  if [ "$way" = wow64 ] && [ ! -d "$root/usr/lib/x86_64-linux-gnu/wine/i386-windows" ]; then
    fail "the Wine environment in $root has no WoW64 Wine" "run tools/setup.sh"
  fi
  if [ "$way" = emulated ] && [ ! -x "$root/usr/lib/x86_64-linux-gnu/wine-i386-emulated/wine64" ]; then
    fail "the Wine environment in $root has no emulated i386 Wine (qemu-i386 and Wine's i386 loader)" \
      "run tools/setup.sh with the same VEXORA_I686${VEXORA_I686:+=$VEXORA_I686}, which installs them"
  fi
fi
case "$way" in
  wow64) echo "wow64 (Wine's WoW64 mode, native): $why" ;;
  emulated) echo "emulated (Wine's i386 loader under qemu-i386, in the same 64-bit prefix): $why" ;;
esac
