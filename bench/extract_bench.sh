#!/usr/bin/env bash
# The extraction benchmark: a 64 MiB archive of about 2000 files of mixed sizes and kinds in
# nested folders, made once with Info-ZIP zip, extracted into an empty folder by the updater's
# extraction (native build, bench/extract_bench.cpp) and by Info-ZIP `unzip -o -q`, in turns,
# in the same run. Prints the median of each, the best of each and the ratio. Not a test:
# nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
cmake --preset native >/dev/null
cmake --build --preset native --target extract_bench >/dev/null
driver=build/native/updater/extract_bench
work=build/bench/extract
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

run updater >/dev/null  # warm the page cache and check the result once
diff -r "$work/tree" "$work/out" >/dev/null || { echo "extracted tree differs from the source" >&2; exit 1; }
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
printf 'archive: %d files, %.1f MiB (%.1f MiB extracted), %d runs each\n' "$files" \
  "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$(awk -v s="$expanded" 'BEGIN { print s / 1048576 }')" "$runs"
printf '  updater extraction (native): median %s s, best %s s\n' "$(seconds "$u_median")" "$(seconds "$u_best")"
printf '  unzip -o -q:                 median %s s, best %s s\n' "$(seconds "$z_median")" "$(seconds "$z_best")"
awk -v u="$u_median" -v z="$z_median" 'BEGIN { printf "  updater / unzip (medians): %.2fx (goal: at most 1.1x)\n", u / z }'
