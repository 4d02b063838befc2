#!/usr/bin/env bash
# The build takes zlib and minizip only from the Debian source version recorded in
# cmake/zlib-source-version: a configure against a source folder stamped with another
# version (or with none) must stop with the reason.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for stamp in "1:1.2.11.dfsg-4" ""; do
  rm -rf "$work/zlib" "$work/build"
  mkdir -p "$work/zlib"
  [ -z "$stamp" ] || echo "$stamp" >"$work/zlib/.vexora-zlib-source-version"
  if cmake -S "$repo" -B "$work/build" -G Ninja -DVEXORA_ZLIB_SOURCE_DIR="$work/zlib" -DVEXORA_SKIP_TESTS=ON \
      >"$work/log" 2>&1; then
    echo "check_zlib_pin: a source folder stamped '${stamp:-nothing}' was accepted" >&2
    exit 1
  fi
  if ! grep -q "does not hold Debian's zlib source" "$work/log"; then
    echo "check_zlib_pin: the configure failed for another reason:" >&2
    tail -n 20 "$work/log" >&2
    exit 1
  fi
done
echo "check_zlib_pin: source folders of another version are refused"
