#!/usr/bin/env bash
# Passes every test: installs what is missing, builds the three configurations once each,
# checks the shipped programs, then runs the native tests and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in native win32 win64; do
  cmake --preset "$preset" -DVEXORA_SKIP_TESTS=OFF >/dev/null
  cmake --build --preset "$preset"
done
for program in shutdown_timer/powoff updater/update viewer/vexora; do
  python3 tests/check_pe.py "build/win32/$program.exe" i386
  python3 tests/check_pe.py "build/win64/$program.exe" amd64
done
ctest --preset native
ctest --preset win64
