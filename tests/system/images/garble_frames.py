#!/usr/bin/env python3
"""garble_frames.py IN OUT: a copy of the ELF image IN in which every call-frame
instruction of every frame description in .debug_frame is an opcode of the user range
(0x1c) that no unwinder knows; lengths, pointers and ranges stay, so that the entries
are still found and only their instructions are bad."""
import struct

from elf32_file import SHDR, elf_header, rewrite

CIE_ID = 0xffffffff
BAD_OPCODE = 0x1c


def section(data, name):
    """Offset and size of the named section."""
    _, _, _, _, _, _, shoff, _, _, _, _, shentsize, shnum, shstrndx = elf_header(data, "garble_frames")
    names = SHDR.unpack_from(data, shoff + shstrndx * shentsize)
    for i in range(shnum):
        sh = SHDR.unpack_from(data, shoff + i * shentsize)
        at = names[4] + sh[0]
        if data[at:data.index(b"\0", at)] == name:
            return sh[4], sh[5]
    raise SystemExit("garble_frames: no section %s" % name.decode())


def garble(data):
    out = bytearray(data)
    start, size = section(data, b".debug_frame")
    off, count = 0, 0
    while off + 4 <= size:
        length, = struct.unpack_from("<I", out, start + off)
        if length == 0 or length == 0xffffffff:
            break
        cie, = struct.unpack_from("<I", out, start + off + 4)
        if cie != CIE_ID:
            # After the length: CIE pointer, initial location and range; then instructions.
            for i in range(start + off + 16, start + off + 4 + length):
                out[i] = BAD_OPCODE
            count += 1
        off += 4 + length
    if not count:
        raise SystemExit("garble_frames: no frame description found")
    return out


if __name__ == "__main__":
    rewrite(garble)
