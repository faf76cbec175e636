#!/usr/bin/env python3
"""shift_paddr.py IN OUT OFFSET: a copy of the ELF image IN whose program headers ask
to be loaded OFFSET bytes higher in physical memory (p_paddr of every header and the
entry move; the link addresses stay), so that a boot loader puts it where it was
not linked."""
import struct
import sys

EHDR = struct.Struct("<16sHHIIIIIHHHHHH")
PHDR = struct.Struct("<IIIIIIII")


def shift(data, offset):
    out = bytearray(data)
    ident, etype, machine, version, entry, phoff, shoff, flags, ehsize, phentsize, phnum, \
        shentsize, shnum, shstrndx = EHDR.unpack_from(out, 0)
    if ident[:4] != b"\x7fELF" or ident[4] != 1 or ident[5] != 1:
        raise SystemExit("shift_paddr: not a 32-bit little-endian ELF image")
    EHDR.pack_into(out, 0, ident, etype, machine, version, (entry + offset) & 0xffffffff, phoff,
                   shoff, flags, ehsize, phentsize, phnum, shentsize, shnum, shstrndx)
    for i in range(phnum):
        at = phoff + i * phentsize
        ptype, poff, vaddr, paddr, filesz, memsz, pflags, align = PHDR.unpack_from(out, at)
        if ptype != 0 and memsz != 0:
            paddr = (paddr + offset) & 0xffffffff
        PHDR.pack_into(out, at, ptype, poff, vaddr, paddr, filesz, memsz, pflags, align)
    return out


def main():
    src, dst, offset = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(shift(data, offset))


if __name__ == "__main__":
    main()
