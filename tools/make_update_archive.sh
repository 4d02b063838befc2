#!/usr/bin/env bash
# Makes the update archive from a folder as it will lie in the run directory: names in the
# archive are GBK bytes (the folder keeps UTF-8 names, as Wine and Linux write them),
# entries stored or deflated, each directory entry before the files inside it.
#   make_update_archive.sh FOLDER ARCHIVE
set -euo pipefail
source=$(realpath "$1")
archive=$(realpath -m "$2")
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp -r --preserve=timestamps "$source/." "$staging/"
# Deepest first, so a folder is renamed only after everything inside it.
find "$staging" -depth -mindepth 1 -print0 | while IFS= read -r -d '' path; do
  name=$(basename "$path")
  gbk=$(printf '%s' "$name" | iconv -f UTF-8 -t GBK)
  [ "$gbk" = "$name" ] || mv "$path" "$(dirname "$path")/$gbk"
done
rm -f "$archive"
# LC_ALL=C: the names go in as the bytes they are, without the UTF-8 flag or extra field.
(cd "$staging" && LC_ALL=C zip -q -X -r "$archive" .)
