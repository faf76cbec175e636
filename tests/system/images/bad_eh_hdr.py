#!/usr/bin/env python3
"""bad_eh_hdr.py IN OUT: a copy of the ELF image IN whose PT_PHDR program header is
turned into a PT_GNU_EH_FRAME one naming a search header appended to the file: version
1 and sound pointers, but its table of pc-relative 4-byte entries, an encoding the
unwinder does not take. The loader finds the program headers without PT_PHDR."""
import struct

from elf32_file import PHDR, elf_header, rewrite

PT_PHDR = 6
PT_GNU_EH_FRAME = 0x6474e550
PCREL_SDATA4, UDATA4 = 0x1b, 0x03


def craft(data):
    _, _, _, _, _, phoff, _, _, _, phentsize, phnum, _, _, _ = elf_header(data, "bad_eh_hdr")
    out = bytearray(data)
    out += b"\0" * (-len(out) % 4)
    at = len(out)
    # version, section pointer, count and table encodings; the section pointer, a count
    # of one and one table entry (start, entry)
    header = struct.pack("<BBBBiIii", 1, PCREL_SDATA4, UDATA4, PCREL_SDATA4, 0, 1, 0, 0)
    out += header
    for i in range(phnum):
        off = phoff + i * phentsize
        if PHDR.unpack_from(out, off)[0] == PT_PHDR:
            PHDR.pack_into(out, off, PT_GNU_EH_FRAME, at, 0, 0, len(header), len(header), 4, 4)
            return out
    raise SystemExit("bad_eh_hdr: no PT_PHDR program header")


if __name__ == "__main__":
    rewrite(craft)
