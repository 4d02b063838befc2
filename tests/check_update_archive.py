#!/usr/bin/env python3
"""Checks an update archive against the run directory it was made from: every file and
folder is there under its name in GBK bytes (no UTF-8 flag), byte for byte, stored or
deflated, each folder's entry before the entries inside it, and nothing else. And what
makes it reproducible: entries in the byte order of their names, one time for all, files
rw-r--r-- and folders rwxr-xr-x, no extra fields.

    check_update_archive.py gx.zip RUN_DIRECTORY
"""
import os
import sys
import zipfile

UTF8_FLAG = 0x800


def fail(message):
    print(f"{sys.argv[1]}: {message}")
    sys.exit(1)


def main():
    archive_path, run = sys.argv[1], sys.argv[2]
    expected = {}
    for folder, folders, files in os.walk(run):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, run).replace(os.sep, "/")
            key = relative.encode("gbk") + (b"/" if os.path.isdir(path) else b"")
            expected[key] = None if os.path.isdir(path) else open(path, "rb").read()
    seen_folders = set()
    found = set()
    with zipfile.ZipFile(archive_path) as archive:
        infos = archive.infolist()
        raw_names = [info.filename.encode("cp437") for info in infos if not info.flag_bits & UTF8_FLAG]
        if raw_names != sorted(raw_names):
            fail(f"entries not in the byte order of their names: {raw_names!r}")
        times = {info.date_time for info in infos}
        if len(times) > 1:
            fail(f"entries with different times: {sorted(times)!r}")
        for info in infos:
            if info.flag_bits & UTF8_FLAG:
                fail(f"{info.filename!r} carries the UTF-8 flag")
            raw = info.filename.encode("cp437")  # the bytes as stored, without the flag
            if raw not in expected:
                fail(f"{raw!r} is not in the run directory")
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                fail(f"{raw!r}: method {info.compress_type}")
            parent = raw.rstrip(b"/").rpartition(b"/")[0]
            if parent and parent + b"/" not in seen_folders:
                fail(f"{raw!r} comes before its folder's entry")
            mode = info.external_attr >> 16
            if mode != (0o40755 if raw.endswith(b"/") else 0o100644):
                fail(f"{raw!r}: Unix mode {mode:o}")
            if info.extra:
                fail(f"{raw!r}: extra field {info.extra!r}")
            if raw.endswith(b"/"):
                seen_folders.add(raw)
            elif archive.read(info) != expected[raw]:
                fail(f"{raw!r} differs from the run directory's file")
            found.add(raw)
    missing = sorted(set(expected) - found)
    if missing:
        fail(f"missing {missing!r}")
    print(f"{archive_path}: {len(found)} entries, GBK names, folders first, as the run directory, "
          f"in byte order, one time, normalized modes")


main()
