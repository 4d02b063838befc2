#!/usr/bin/env bash
# The download benchmark: 64 MiB from loopback nginx, fetched by the updater's download step
# as update.exe takes it (the routine writing a temporary file; the i686 build, the way this
# machine runs it: WoW64 or emulated), by a bare 64 KiB
# WinINet read loop under the same Wine (dropping the bytes, and keeping them in memory), and
# by curl, in the same run. Prints the best of a few runs of each and the ratios. Then one
# whole update of a 256 MiB archive of stored incompressible entries, signed with the build's
# key (download, check, apply, as update.exe takes them, in one process), with its times and
# the process's peak memory. Not a test: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
cmake --preset wintest >/dev/null
cmake --build --preset wintest --target download_bench >/dev/null
site=build/bench/site
session=build/bench/wine
port=18580
mkdir -p build/bench
[ -f build/bench/big.bin ] || head -c $((64 * 1024 * 1024)) /dev/urandom >build/bench/big.bin
if [ ! -f build/bench/heavy.zip ]; then
  rm -rf build/bench/heavy
  mkdir -p build/bench/heavy/data
  for part in 0 1 2 3 4 5 6 7; do head -c $((32 * 1024 * 1024)) /dev/urandom >build/bench/heavy/data/part$part.bin; done
  (cd build/bench/heavy && zip -q -0 -r -X ../heavy.zip .)
  rm -rf build/bench/heavy
  python3 tools/update_signing.py sign build/bench/heavy.zip build/wintest/signing/development-key.pem 99.0
fi
# The same loopback nginx site the viewer's tests use, serving the 64 MiB file.
tests/servers/content_site.sh start "$site" "$port" >/dev/null
ln -f build/bench/big.bin "$site/docroot/big.bin"
ln -f build/bench/heavy.zip "$site/docroot/heavy.zip"
tests/wine/session.sh start "$session" >/dev/null
trap 'tests/wine/session.sh stop "$session" >/dev/null; tests/servers/content_site.sh stop "$site" >/dev/null' EXIT

best() { sort -n | head -n 1; }
time_wine() {
  for _ in $(seq "$runs"); do
    # The program's own line, "<mode> <bytes> <seconds>", of a run that got the whole file:
    # under emulation the run's output may hold the emulator's lines as well.
    tests/wine/wine-run.sh "$session" build/wintest/updater/download_bench.exe "$1" 127.0.0.1 $port big.bin |
      tr -d '\r' | awk -v mode="$1" -v size="$(stat -c %s build/bench/big.bin)" '$1 == mode && $2 == size { print $3 }'
  done | best
}
# The first program of a fresh Wine session can fall in its loader: the warm-up may fail.
tests/wine/wine-run.sh "$session" build/wintest/updater/download_bench.exe bare 127.0.0.1 $port big.bin >/dev/null || true  # warm up
routine=$(time_wine routine)
bare=$(time_wine bare)
kept=$(time_wine bare-kept)
curl_time=$(for _ in $(seq "$runs"); do curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port/big.bin"; done | best)
way=$(cat "$session/way")
echo "64 MiB from loopback nginx, best of $runs, i686 programs $way:"
printf '  download step as update.exe takes it:  %.3f s\n' "$routine"
printf '  bare 64 KiB WinINet loop:              %.3f s\n' "$bare"
printf '  the same keeping the bytes in memory:  %.3f s\n' "$kept"
printf '  curl (native):                         %.3f s\n' "$curl_time"
awk -v r="$routine" -v b="$bare" -v k="$kept" -v c="$curl_time" \
  'BEGIN { printf "  routine / bare loop: %.2fx (goal: at most 1.5x)\n  routine / bare loop keeping the bytes: %.2fx\n  routine / curl:      %.2fx\n", r / b, r / k, r / c }'
# One whole update of 256 MiB into an empty folder.
rm -rf build/bench/update-target
mkdir -p build/bench/update-target
echo "a 256 MiB update (eight stored 32 MiB entries), i686 programs $way:"
tests/wine/wine-run.sh "$session" build/wintest/updater/download_bench.exe update 127.0.0.1 $port heavy.zip \
  "Z:$(realpath build/bench/update-target | tr / '\\\\')" | tr -d '\r' | sed 's/^/  /'
rm -rf build/bench/update-target
