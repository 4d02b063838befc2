#!/usr/bin/env bash
# The extraction benchmark: a 64 MiB archive of about 2000 files of mixed sizes and kinds in
# nested folders, made once with Info-ZIP zip, extracted into an empty folder by the updater's
# extraction (native build, bench/extract_bench.cpp) and by Info-ZIP `unzip -o -q`, in turns,
# in the same run. Prints the median of each, the best of each and the ratio. Not a test:
# nothing here passes or fails.
#   BUILD_DIR  the native build to time (default build/bench/release: optimised as the shipped
#              programs are); a folder without a build is configured once with
#              CMAKE_BUILD_TYPE=${BUILD_TYPE:-Release}; build/native is the `native` preset (Debug)
#   BENCH_DIR  where the archive, its source tree and the output go (default build/bench/extract)
#   RUNS       timed runs of each tool (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
build=${BUILD_DIR:-build/bench/release}
if [ "$build" = build/native ]; then
  cmake --preset native >/dev/null
else
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
fi
cmake --build "$build" --target extract_bench >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
driver=$build/updater/extract_bench
work=${BENCH_DIR:-build/bench/extract}
archive=$work/archive.zip

if [ ! -f "$archive" ]; then
  rm -rf "$work/tree"
  mkdir -p "$work"
  "$driver" tree "$work/tree" 2000 $((108 * 1024 * 1024))
  (cd "$work/tree" && zip -q -r ../archive.zip .)
fi

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -n | head -n 1; }

# One timed run into an empty folder; the folder of the previous run is removed and written
# back first, so neither tool pays for the other's writes.
run() {
  rm -rf "$work/out"
  sync
  local start end
  start=$(now)
  case $1 in
    updater) "$driver" extract "$archive" "$work/out" ;;
    unzip) unzip -o -q "$archive" -d "$work/out" ;;
  esac
  end=$(now)
  echo $((end - start))
}

# The updater also writes the record of the files it installed (install.vxfiles: one path a
# line, "\\" between the parts, CR LF), which unzip does not: it must list exactly the files
# of the tree, and the rest of the output must be the tree.
check_updater_output() {
  local record=$work/out/install.vxfiles
  [ -f "$record" ] || { echo "the extraction wrote no install.vxfiles" >&2; return 1; }
  diff <(tr -d '\r' <"$record" | tr '\\' / | sort) <(cd "$work/tree" && find . -type f -printf '%P\n' | sort) >/dev/null ||
    { echo "install.vxfiles does not list exactly the files of the source tree" >&2; return 1; }
  diff -r -x install.vxfiles "$work/tree" "$work/out" >/dev/null || { echo "extracted tree differs from the source" >&2; return 1; }
}

run updater >/dev/null  # warm the page cache and check the result once
check_updater_output
updater_times=() unzip_times=()
for _ in $(seq "$runs"); do
  updater_times+=("$(run updater)")
  unzip_times+=("$(run unzip)")
done
rm -rf "$work/out"

files=$(find "$work/tree" -type f | wc -l)
size=$(stat -c %s "$archive")
expanded=$(du -sb "$work/tree" | cut -f1)
u_median=$(printf '%s\n' "${updater_times[@]}" | median)
z_median=$(printf '%s\n' "${unzip_times[@]}" | median)
u_best=$(printf '%s\n' "${updater_times[@]}" | best)
z_best=$(printf '%s\n' "${unzip_times[@]}" | best)
printf 'build: %s (%s)\n' "$build" "${build_type:-no build type}"
# zlib's inflate and CRC-32 take most of the extraction's time, and a Debug build compiles
# them unoptimised; the programs ship as Release builds.
[ "$build_type" != Debug ] || echo "  (Debug: zlib unoptimised; BUILD_DIR=<folder> times a Release build)"
printf 'archive: %d files, %.1f MiB (%.1f MiB extracted), %d runs each\n' "$files" \
  "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$(awk -v s="$expanded" 'BEGIN { print s / 1048576 }')" "$runs"
printf '  updater extraction (native): median %s s, best %s s\n' "$(seconds "$u_median")" "$(seconds "$u_best")"
printf '  unzip -o -q:                 median %s s, best %s s\n' "$(seconds "$z_median")" "$(seconds "$z_best")"
awk -v u="$u_median" -v z="$z_median" 'BEGIN { printf "  updater / unzip (medians): %.2fx (goal: at most 1.1x)\n", u / z }'
