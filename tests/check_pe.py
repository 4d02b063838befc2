#!/usr/bin/env python3
"""Checks a shipped Windows program: its machine, the GUI subsystem, no MinGW runtime DLL
beside it (static), stripped (no symbol table, no debug sections), and an icon and a
version resource.

    check_pe.py PROGRAM.exe i386|amd64
"""
import struct
import sys

MACHINES = {"i386": 0x14C, "amd64": 0x8664}
RUNTIME_DLLS = ("libstdc++", "libgcc", "libwinpthread")
RT_GROUP_ICON, RT_VERSION = 14, 16


def fail(message):
    print(f"{sys.argv[1]}: {message}")
    sys.exit(1)


def main():
    path, machine = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    found_machine, sections, _, symbol_table, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    if found_machine != MACHINES[machine]:
        fail(f"machine 0x{found_machine:x}, expected {machine}")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if (magic == 0x20B) != (machine == "amd64"):
        fail("PE32/PE32+ does not match the machine")
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    if subsystem != 2:
        fail(f"subsystem {subsystem}, expected 2 (Windows GUI)")
    directories = optional + (112 if magic == 0x20B else 96)
    section_table = optional + optional_size

    def file_offset(rva):
        for i in range(sections):
            s = section_table + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        fail(f"address 0x{rva:x} is in no section")

    # Stripped: MinGW keeps its debug information in sections named after DWARF's (the long
    # names live in the symbol table, as "/4"), and its symbols in the COFF symbol table.
    names = [data[section_table + 40 * i:section_table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
             for i in range(sections)]
    debug = [n for n in names if n.startswith((".debug", "/"))]
    if debug or symbol_table or symbols:
        fail(f"not stripped: {symbols} symbols, sections {debug}")

    # Imported DLLs.
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    dlls = []
    entry = file_offset(import_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, entry + 12)[0]
        if name_rva == 0:
            break
        name_at = file_offset(name_rva)
        dlls.append(data[name_at:data.index(b"\0", name_at)].decode().lower())
        entry += 20
    runtime = [d for d in dlls if d.startswith(RUNTIME_DLLS)]
    if runtime:
        fail(f"needs runtime DLLs {runtime}: not linked statically")

    # Resource types at the root of the resource tree.
    resource_rva = struct.unpack_from("<I", data, directories + 16)[0]
    if resource_rva == 0:
        fail("no resources")
    root = file_offset(resource_rva)
    named, numbered = struct.unpack_from("<HH", data, root + 12)
    types = {struct.unpack_from("<I", data, root + 16 + 8 * i)[0] for i in range(named + numbered)}
    for wanted, what in ((RT_GROUP_ICON, "icon"), (RT_VERSION, "version resource")):
        if wanted not in types:
            fail(f"no {what}")
    print(f"{path}: {machine} GUI program, static, stripped, with icon and version resource; imports {', '.join(dlls)}")


if __name__ == "__main__":
    main()
