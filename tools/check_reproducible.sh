#!/usr/bin/env bash
# Checks the reproducible release: two clean builds of the win32 release from the same
# sources give the same bytes. The second build runs from a copy of the sources at a path of
# another length, into a build folder of another length, in another time zone and later; it
# takes the release's time from SOURCE_DATE_EPOCH where the first takes it from git. Both
# use one signing key, made here once (a throwaway: the programs embed its public key).
# Compared byte for byte: every file of run/ (vexora.exe, update.exe, powoff.exe among
# them), vexora-setup.exe, and gx.zip without the comment that closes it (where the
# release's signature lies: it differs from one signing to the next), and whole when
# neither has a comment. Prints what differs; exits 1 on any difference.
#   check_reproducible.sh          two builds of its own, one after the other
#   check_reproducible.sh BUILD    BUILD, a clean win32 build whose release is made, against
#                                  one build of its own with BUILD's key (the key it was
#                                  configured with, or its development key)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
work=$(mktemp -d /tmp/vexora-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}
# Another time zone than the first build's, at whatever offset the machine's own has.
second_tz=Asia/Shanghai
[ "$(TZ=$second_tz date +%z)" != "$(date +%z)" ] || second_tz=America/New_York

# Configures the win32 preset from SOURCES into FOLDER with the key and makes the release.
build() {
  local tz=$1 sources=$2 folder=$3 log
  log=$work/$(basename "$(dirname "$folder")")-$(basename "$folder").log
  mkdir -p "$(dirname "$folder")"
  echo "check_reproducible: building $folder from $sources (TZ=$tz, $(TZ=$tz date '+%F %T %z'))"
  if ! (cd "$sources" && TZ=$tz cmake --preset win32 -B "$folder" -DVEXORA_SIGNING_KEY="$key" &&
        TZ=$tz cmake --build "$folder" --target release) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "check_reproducible: the build in $folder failed" >&2
    exit 1
  fi
}

if [ $# -ge 1 ]; then
  first=$(realpath "$1")
  key=$(sed -n 's/^VEXORA_SIGNING_KEY_FILE=//p' "$first/servers.env" 2>/dev/null)
  if [ -z "$key" ] || [ ! -f "$key" ]; then
    echo "check_reproducible: $first is no win32 build with a signing key (its servers.env names none)" >&2
    exit 1
  fi
  echo "check_reproducible: the first build is $first (made before, with $key)"
else
  key=$work/throwaway-signing-key.pem
  python3 "$repo/tools/update_signing.py" new-key "$key"
  first=$work/a
  build UTC "$repo" "$first"
fi

# The second: the sources as they lie in the checkout (tracked and new files, nothing the
# checkout ignores), copied to a longer path, without git.
copy=$work/sources-copied-to-a-longer-path/vexora
mkdir -p "$copy"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
  tar -cf - --null -T -) | tar -xf - -C "$copy"
second=$work/the-second-build-in-a-longer-folder/build
SOURCE_DATE_EPOCH=$epoch build "$second_tz" "$copy" "$second"

# Compares the release files of both builds; prints what differs, one line each.
status=0
python3 - "$first" "$second" <<'PY' || status=$?
import os
import struct
import sys
import zipfile

first, second = sys.argv[1], sys.argv[2]
EOCD = b"PK\x05\x06"


def without_comment(data):
    """The archive with the comment after its end record cut off and the comment length
    zeroed, and the comment's length; None when there is no end record."""
    at = data.rfind(EOCD)
    while at >= 0:
        if at + 22 <= len(data):
            (length,) = struct.unpack_from("<H", data, at + 20)
            if at + 22 + length == len(data):
                return data[: at + 20] + b"\0\0", length
        at = data.rfind(EOCD, 0, at)
    return None, None


def first_differences(a, b, count=5):
    offsets = [i for i in range(min(len(a), len(b))) if a[i] != b[i]][:count]
    sizes = "" if len(a) == len(b) else f", sizes {len(a)} and {len(b)}"
    total = sum(1 for x, y in zip(a, b) if x != y)
    return f"{total} bytes differ{sizes}; first at " + ", ".join(f"0x{o:x}" for o in offsets)


def entries(path):
    with zipfile.ZipFile(path) as archive:
        return {i.orig_filename: (i.date_time, i.CRC, i.compress_type, i.external_attr, i.extra, i.compress_size)
                for i in archive.infolist()}


differences = []
names = ["vexora-setup.exe"]
for base in (first, second):
    for folder, _, files in os.walk(os.path.join(base, "run")):
        names += [os.path.relpath(os.path.join(folder, f), base) for f in files]
for name in sorted(set(names)):
    a_path, b_path = os.path.join(first, name), os.path.join(second, name)
    if not (os.path.exists(a_path) and os.path.exists(b_path)):
        differences.append(f"{name}: only in {'the first' if os.path.exists(a_path) else 'the second'} build")
        continue
    a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
    if a != b:
        differences.append(f"{name}: {first_differences(a, b)}")

a_path, b_path = os.path.join(first, "gx.zip"), os.path.join(second, "gx.zip")
a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
(a_cut, a_comment), (b_cut, b_comment) = without_comment(a), without_comment(b)
if a_cut is None or b_cut is None:
    differences.append("gx.zip: no end of central directory record")
elif a_cut != b_cut:
    detail = first_differences(a_cut, b_cut)
    ea, eb = entries(a_path), entries(b_path)
    changed = [n for n in sorted(set(ea) | set(eb)) if ea.get(n) != eb.get(n)]
    if list(ea) != list(eb):
        detail += "; entries in another order or set"
    if changed:
        detail += "; entries that differ (time, CRC, method, attributes, extra): " + ", ".join(changed)
    differences.append(f"gx.zip (without its comment): {detail}")
elif a_comment == 0 and b_comment == 0 and a != b:
    differences.append(f"gx.zip: {first_differences(a, b)}")
else:
    print(f"check_reproducible: gx.zip the same ({len(a_cut)} bytes without the comment; "
          f"comments of {a_comment} and {b_comment} bytes)")

for line in differences:
    print(f"check_reproducible: DIFFERS {line}")
if differences:
    sys.exit(1)
print(f"check_reproducible: the same: vexora-setup.exe, gx.zip and the {len(set(names)) - 1} files of run/")
PY
echo "check_reproducible: done in $(( $(date +%s) - started )) s"
exit "$status"
