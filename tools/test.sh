#!/usr/bin/env bash
# Passes every test: installs what is missing, builds the configurations once each (the
# demo build with the programs only), makes the releases, checks the shipped programs, then
# runs the native tests and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in native win32 win64; do
  cmake --preset "$preset" -DVEXORA_SKIP_TESTS=OFF >/dev/null
  cmake --build --preset "$preset"
done
# The releases: the shipped one (x86 installer) and the demo one that the end-to-end tests
# install under Wine.
cmake --build --preset win32 --target release
cmake --preset demo >/dev/null
cmake --build --preset demo --target release
for program in shutdown_timer/powoff updater/update viewer/vexora; do
  python3 tests/check_pe.py "build/win32/$program.exe" i386
  python3 tests/check_pe.py "build/win64/$program.exe" amd64
done
for build in win32 demo; do
  python3 tests/check_update_archive.py "build/$build/gx.zip" "build/$build/run"
done
ctest --preset native
ctest --preset win64
