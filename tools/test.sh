#!/usr/bin/env bash
# Passes every test: installs what is missing, builds the configurations once each, makes
# the releases, checks the shipped programs and that two clean builds of the release are the
# same byte for byte, then runs the native tests, every Windows test against the i686 build
# under Wine (the way tests/wine/i686_way.sh finds for this machine: WoW64 mode, or emulated
# where the kernel refuses 32-bit code; setup prints which and why), and, beside them, the
# viewer's tests once more against the x86-64 build (where a use of freed memory faults
# instead of reading stale bytes). The Wine sessions and loopback sites of the tests stop on
# every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's time is printed as it ends, so that a slow stage shows.
started=$SECONDS stage_started=$SECONDS
stage_done() {
  echo "test.sh: stage $1 took $((SECONDS - stage_started)) s ($((SECONDS - started)) s in all)"
  stage_started=$SECONDS
}
tools/setup.sh
stage_done set-up
for preset in native wintest win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
stage_done builds
# The releases: the shipped one, and the demo one that the end-to-end tests install. Both
# are i686 programs with the x86 installer; each release checks its programs' sizes.
for preset in win32 demo; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target release
done
for program in powoff/powoff updater/update viewer/vexora; do
  python3 tests/check_pe.py "build/win32/$program.exe" i386
  python3 tests/check_pe.py "build/win64/$program.exe" amd64
done
for build in win32 demo; do
  python3 tests/check_update_archive.py "build/$build/gx.zip" "build/$build/run"
  # Signed with the key that build's programs carry, as the release of the one version.
  signed=$(python3 tools/update_signing.py verify "build/$build/gx.zip" \
    "$(sed -n 's/^VEXORA_SIGNING_KEY_FILE=//p' "build/$build/servers.env")")
  version=$(sed -n 's/^project(vexora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  [ "$signed" = "$version" ] || { echo "build/$build/gx.zip is signed as $signed, not $version" >&2; exit 1; }
done
stage_done releases
# Against the shipped build made above: one more build, elsewhere, later, in another time zone.
tools/check_reproducible.sh build/win32
tests/check_zlib_pin.sh
stage_done reproducibility
python3 tests/check_doc_names.py
ctest --preset native
stage_done native
tools/stop_runs.sh build/wintest build/win64
trap 'jobs -p | xargs -r kill 2>/dev/null; tools/stop_runs.sh build/wintest build/win64 >/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The x86-64 viewer tests run beside the i686 ones: a Wine session, a display and loopback
# ports of their own.
ctest --preset win64 >build/win64/ctest.log 2>&1 &
win64=$!
wintest_status=0 win64_status=0
ctest --preset wintest || wintest_status=$?
stage_done wintest
wait "$win64" || win64_status=$?
cat build/win64/ctest.log
echo "test.sh: stage win64 took $(sed -n 's/^Total Test time (real) = *\([0-9]*\).*/\1/p' build/win64/ctest.log) s, beside wintest"
stage_done "win64 (what it took after wintest)"
[ "$wintest_status" = 0 ] && [ "$win64_status" = 0 ] || exit 1
# What tools/run.sh promises besides its screenshots: a taken port named, nothing left
# running after an interruption, the standard user's session from a folder only root enters.
tests/check_run.sh
stage_done "run checks"
