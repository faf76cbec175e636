#!/usr/bin/env python3
"""shift_paddr.py IN OUT OFFSET: a copy of the ELF image IN whose program headers ask
to be loaded OFFSET bytes higher in physical memory (p_paddr of every header and the
entry move; the link addresses stay), so that a boot loader puts it where it was
not linked."""
from elf32_file import EHDR, PHDR, elf_header, rewrite


def shift(data, offset):
    offset = int(offset, 0)
    out = bytearray(data)
    ident, etype, machine, version, entry, phoff, shoff, flags, ehsize, phentsize, phnum, \
        shentsize, shnum, shstrndx = elf_header(out, "shift_paddr")
    EHDR.pack_into(out, 0, ident, etype, machine, version, (entry + offset) & 0xffffffff, phoff,
                   shoff, flags, ehsize, phentsize, phnum, shentsize, shnum, shstrndx)
    for i in range(phnum):
        at = phoff + i * phentsize
        ptype, poff, vaddr, paddr, filesz, memsz, pflags, align = PHDR.unpack_from(out, at)
        if ptype != 0 and memsz != 0:
            paddr = (paddr + offset) & 0xffffffff
        PHDR.pack_into(out, at, ptype, poff, vaddr, paddr, filesz, memsz, pflags, align)
    return out


if __name__ == "__main__":
    rewrite(shift)
