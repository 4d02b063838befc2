#!/usr/bin/env python3
"""Gives a program of the tests' sites another ProductVersion text, of the same length, in
its version resource: the stand-in viewer (9.0) as release 9.1 or 8.9, the demo viewer (5.6)
as 5.7, so that each archive carries the viewer of the release it is signed as.
  set_product_version.py PROGRAM VERSION
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import update_signing  # noqa: E402


def main(program, version):
    data = bytearray(open(program, "rb").read())
    old = update_signing.product_version(bytes(data))
    if old is None or len(old) != len(version):
        sys.exit(f"set_product_version: {program} names {old!r}: cannot become {version!r}")
    start, _ = update_signing.product_version_span(bytes(data))
    data[start:start + 2 * len(version)] = version.encode("utf-16-le")
    open(program, "wb").write(data)
    assert update_signing.product_version(bytes(data)) == version


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
