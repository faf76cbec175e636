#!/usr/bin/env python3
"""bad_elf.py IN OUTDIR: copies of the program file IN, each spoilt one way, for the
runtime to refuse: truncated, another machine, two PT_LOADs over each other, a bss
that runs past 4 GiB, a segment in the runtime's window, a record of length 0."""
import os
import struct
import sys

EHDR = struct.Struct("<16sHHIIIIIHHHHHH")
PHDR = struct.Struct("<IIIIIIII")
PT_LOAD = 1
QB_AUX = 0x60000014


def headers(data):
    e = EHDR.unpack_from(data, 0)
    phoff, phentsize, phnum = e[5], e[9], e[10]
    return phoff, phentsize, phnum


def phdrs(data):
    phoff, size, num = headers(data)
    return [(phoff + i * size, list(PHDR.unpack_from(data, phoff + i * size))) for i in range(num)]


def loads(data):
    return [(at, p) for at, p in phdrs(data) if p[0] == PT_LOAD and p[5]]


def put(data, at, p):
    PHDR.pack_into(data, at, *p)


def truncated(data):
    phoff, size, num = headers(data)
    return data[:phoff + size * num + 16]


def machine_3(data):
    struct.pack_into("<H", data, 18, 3)
    return data


def overlapping(data):
    (_, first), (at, second) = loads(data)[:2]
    second[2] = first[2]
    second[3] = first[3]
    put(data, at, second)
    return data


def bss_past_4g(data):
    at, p = loads(data)[-1]
    p[5] = 0x100000000 - p[2] + 0x2000 - 1 if p[2] else 0xffffffff
    p[5] &= 0xffffffff
    put(data, at, p)
    return data


def in_runtime_window(data):
    at, p = loads(data)[-1]
    delta = 0xb0000000 - (p[2] & ~0xfff)
    p[2] = (p[2] + delta) & 0xffffffff
    p[3] = (p[3] + delta) & 0xffffffff
    put(data, at, p)
    return data


def aux_length_0(data):
    for _, p in phdrs(data):
        if p[0] == QB_AUX:
            struct.pack_into("<I", data, p[1] + 4, 0)
            return data
    raise SystemExit("bad_elf: no records segment")


VARIANTS = {"truncated": truncated, "machine3": machine_3, "overlap": overlapping,
            "bss4g": bss_past_4g, "window": in_runtime_window, "aux0": aux_length_0}


def main():
    src, outdir = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = f.read()
    os.makedirs(outdir, exist_ok=True)
    for name, spoil in VARIANTS.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(spoil(bytearray(data)))


if __name__ == "__main__":
    main()
