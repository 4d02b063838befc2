#!/usr/bin/env python3
"""Copies Wine's static i386 preloader for qemu-i386, with its headers' segment moved next
to its code.

The preloader's code lies at 0x7d400000, but its first segment (the ELF and program headers
and the build-id note) is loaded on its own at 0x08048000. The kernel maps just those pages;
qemu-i386 reserves the whole span from an executable's lowest segment to its highest, so
those 1.9 GB would hold the 340 MB under the preloader that Wine leaves to its Unix
libraries, and a 32-bit program that loads many of them (bcrypt's GnuTLS, then FreeType and
X11) would find no room. In the copy that segment (and the note inside it) lies on the page
just below the code: the same bytes, the same program, one span.

  preloader_for_qemu.py SOURCE TARGET
"""
import struct
import sys

PT_LOAD, PT_NOTE = 1, 4
PF_X, PF_W = 1, 2
PAGE = 0x1000


def main(source, target):
    data = bytearray(open(source, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        sys.exit(f"{source}: not a 32-bit little-endian ELF file")
    e_phoff, = struct.unpack_from("<I", data, 28)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 42)
    headers = [(e_phoff + i * e_phentsize,) + struct.unpack_from("<IIIIIII", data, e_phoff + i * e_phentsize)
               for i in range(e_phnum)]
    loads = [h for h in headers if h[1] == PT_LOAD]
    code = [h for h in loads if h[7] & (PF_X | PF_W)]
    if not code:
        sys.exit(f"{source}: no code segment")
    lowest_code = min(h[3] for h in code)
    apart = [h for h in loads if not h[7] & (PF_X | PF_W) and h[3] + h[6] + PAGE < lowest_code]
    if len(apart) != 1 or apart[0][2] != 0 or apart[0][6] > PAGE:
        sys.exit(f"{source}: not the layout expected (one page of headers apart from the code)")
    old = apart[0][3]
    new = lowest_code - PAGE
    for at, p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz in (h[:7] for h in headers):
        if p_type in (PT_LOAD, PT_NOTE) and old <= p_vaddr < old + PAGE:
            struct.pack_into("<II", data, at + 8, p_vaddr - old + new, p_paddr - old + new)
    open(target, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
