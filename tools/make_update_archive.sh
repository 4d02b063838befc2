#!/usr/bin/env bash
# Makes the update archive from a folder as it will lie in the run directory: names in the
# archive are GBK bytes (the folder keeps UTF-8 names, as Wine and Linux write them),
# entries stored or deflated, each directory entry before the files inside it.
#
# The same folder gives the same archive, byte for byte, whatever its files' own times and
# modes, the umask, the time zone and the order the file system lists names in: every entry
# carries one time, SOURCE_DATE_EPOCH when it is set, else the time of the sources' last
# commit; files are rw-r--r-- and folders rwxr-xr-x; entries follow the byte order of their
# names, in which a folder's name, a prefix of its files' names, comes before them.
#   make_update_archive.sh FOLDER ARCHIVE
set -euo pipefail
source=$(realpath "$1")
archive=$(realpath -m "$2")
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -C "$(dirname "$(realpath "$0")")/.." log -1 --format=%ct 2>/dev/null); then
  echo "$0: no commit to take the archive's time from: set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
if ! [[ $epoch =~ ^[0-9]+$ ]]; then
  echo "$0: SOURCE_DATE_EPOCH must be a count of seconds, not '$epoch'" >&2
  exit 1
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp -r "$source/." "$staging/"
# Deepest first, so a folder is renamed only after everything inside it.
find "$staging" -depth -mindepth 1 -print0 | while IFS= read -r -d '' path; do
  name=$(basename "$path")
  gbk=$(printf '%s' "$name" | iconv -f UTF-8 -t GBK)
  [ "$gbk" = "$name" ] || mv "$path" "$(dirname "$path")/$gbk"
done
# Zip keeps the Unix mode in each entry's external attributes.
find "$staging" -mindepth 1 -type d -exec chmod 755 {} +
find "$staging" -mindepth 1 -type f -exec chmod 644 {} +
# Last: a rename or a mode change touches times.
find "$staging" -mindepth 1 -exec touch -h -d "@$epoch" {} +
rm -f "$archive"
# LC_ALL=C: the names go in as the bytes they are, without the UTF-8 flag or extra field, and
# sort as bytes. -X: no extra fields (owners, Unix times). TZ=UTC: an entry's time is a DOS
# local time, which zip takes from the time zone; the updater reads it as UTC.
(cd "$staging" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort |
  LC_ALL=C TZ=UTC zip -q -X -@ "$archive")
