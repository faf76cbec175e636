"""The 32-bit little-endian ELF layout the image tools here rewrite programs through."""
import struct
import sys

EHDR = struct.Struct("<16sHHIIIIIHHHHHH")
PHDR = struct.Struct("<IIIIIIII")
SHDR = struct.Struct("<IIIIIIIIII")


def elf_header(data, tool):
    """The fields of the file header of data; ends the tool unless data is such an image."""
    fields = EHDR.unpack_from(data, 0)
    ident = fields[0]
    if ident[:4] != b"\x7fELF" or ident[4] != 1 or ident[5] != 1:
        raise SystemExit("%s: not a 32-bit little-endian ELF image" % tool)
    return fields


def rewrite(transform):
    """TOOL IN OUT [ARG...]: writes transform(IN's bytes, ARG...) to OUT."""
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(transform(data, *sys.argv[3:]))
