#!/usr/bin/env python3
"""truncated_elf.py OUT: a program file cut short for the backtrace service to refuse.
Its ELF header is sound (32-bit, little-endian, ARM) but its section table and the
tail of its one segment lie past the end of the file. At the entry's file offset stand
three instructions that store through a null pointer; a program maps the file for
execution and calls there, so that its fault lies in the file's region."""
import struct
import sys

SIZE = 0x200
ENTRY = 0x100  # file offset of the code; the segment is placed at address 0
CODE = (0xe3a00000,  # mov r0, #0
        0xe5800000,  # str r0, [r0]
        0xeafffffe)  # b .

EHDR = struct.Struct("<16sHHIIIIIHHHHHH")
PHDR = struct.Struct("<IIIIIIII")


def image():
    data = bytearray(SIZE)
    ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    shoff, shnum = 0x1000, 8
    EHDR.pack_into(data, 0, ident, 2, 40, 1, ENTRY, EHDR.size, shoff, 0x05000000,
                   EHDR.size, PHDR.size, 1, 40, shnum, shnum - 1)
    # PT_LOAD, r-x, as the whole of a file twice the size.
    PHDR.pack_into(data, EHDR.size, 1, 0, 0, 0, 0x2000, 0x2000, 5, 0x1000)
    struct.pack_into("<%dI" % len(CODE), data, ENTRY, *CODE)
    return bytes(data)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(image())
