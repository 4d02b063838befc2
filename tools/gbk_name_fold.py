#!/usr/bin/env python3
"""Writes the table by which the suite compares file names as Windows does.

Windows reads an ANSI name through code page 936 into UTF-16 and the file system compares
names upper-cased, one UTF-16 unit at a time, over the whole Basic Multilingual Plane. The
table gives, for every two-byte GBK character, the unit that reading and upper-casing make
(0: the code page leaves the pair undefined). Python's "gbk" codec is code page 936 for the
two-byte characters it defines; an upper case that is more than one unit (as for ß) leaves
the unit as it is, as the file system's one-unit table does.

Usage: gbk_name_fold.py OUTPUT
"""
import sys

LEADS = range(0x81, 0xFF)
TRAILS = range(0x40, 0xFF)


def folded(lead, trail):
    if trail == 0x7F:
        return 0
    try:
        text = bytes([lead, trail]).decode("gbk")
    except UnicodeDecodeError:
        return 0
    if len(text) != 1 or ord(text) > 0xFFFF:
        return 0
    upper = text.upper()
    unit = ord(upper) if len(upper) == 1 and ord(upper) <= 0xFFFF else ord(text)
    return unit


def main():
    out = sys.argv[1]
    lines = [
        "// Written by tools/gbk_name_fold.py at build time: do not edit.",
        "// kGbkFold[lead - 0x81][trail - 0x40]: the character read through code page 936,",
        "// upper-cased as the file system compares names; 0 where the code page has none.",
        "constexpr unsigned short kGbkFold[%d][%d] = {" % (len(LEADS), len(TRAILS)),
    ]
    for lead in LEADS:
        units = [folded(lead, trail) for trail in TRAILS]
        lines.append("    {" + ",".join("0x%04X" % unit for unit in units) + "},")
    lines.append("};")
    text = "\n".join(lines) + "\n"
    try:
        with open(out, encoding="ascii") as existing:
            if existing.read() == text:
                return
    except OSError:
        pass
    with open(out, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
