#!/usr/bin/env python3
"""Packs a boot image: the stand-in boot loader followed by a payload that holds
the kernel, the root pager, the root task, the other boot modules, their command
lines and the kernel options to fill in.

The boot configuration is a text file, one statement a line; blank lines and lines
whose first non-blank character is '#' are ignored:

    kernel FILE [CMDLINE...]     the kernel ELF, exactly one
    kalvo FILE [CMDLINE...]      the root pager ELF, at most one
    roottask FILE [CMDLINE...]   the root task ELF, at most one
    module FILE [CMDLINE...]     any other boot module
    option NAME VALUE            a field of the kernel options block
    platform NAME                the platform name (at most 15 characters)

FILE is looked up in the --file NAME=PATH arguments, else relative to the
configuration file's folder. CMDLINE is the module's command line, by convention
starting with its path ("rom/tesk"); without one it is "rom/FILE".

Option names: flags, kmemsize, uart_param, uart_baud, uart_irq, uart_shift,
uart_access, uart_base, boot_cmd (the rest of the line, may be empty),
tbuf_entries, out_buf. "option flags 0x2" gives the default flags (those of the
console) and bit 0x2; "option flags +0x2" sets bits in the flags as they are,
"-0x2" clears them.
--set NAME=VALUE applies such a statement (or "platform") after the file;
--append-cmdline WHO=TEXT appends TEXT to the command line of the kernel, kalvo or
roottask (or 1, 2, 3), or of the boot module whose path is WHO.

Before it writes anything the packer checks what the loader would refuse at boot
or what would leave the system dead: ELF files it cannot load, segments that overlap
each other or the loader, modules that do not fit below the loader, more modules
than the kernel info page has memory descriptors for, entries outside the loaded
segments, and options that leave the kernel without a console.

The layouts written here are read by boot/payload.h: change both together; the
board's numbers below are those of boot/loader.h and boot/ram_map.h.
"""

import argparse
import os
import re
import struct
import sys

LOADER_MAGIC = 0x444C424B     # "KBLD"
PAYLOAD_MAGIC = 0x4C59504B    # "KPYL"
PAYLOAD_VERSION = 1

# Payload_header: magic, total size, version, module count, table offset, option
# fields, platform[16], then the 192-byte options block.
HEADER = struct.Struct("<6I16s192s")
MODULE = struct.Struct("<5I")  # type, data offset, data size, cmdline offset, size
OPTIONS_SIZE = 192
BOOT_CMD_SIZE = 128
DATA_ALIGN = 16

TYPES = {"kernel": 1, "kalvo": 2, "roottask": 3, "module": 4}
ELF_TYPES = (1, 2, 3)

# name: (bit in the option-field mask, offset in the options block, format)
OPTION_FIELDS = {
    "flags": (0, 0x08, "<I"),
    "kmemsize": (1, 0x0C, "<I"),
    "uart_param": (2, 0x18, "<I"),
    "uart_baud": (3, 0x1C, "<I"),
    "uart_irq": (4, 0x20, "<H"),
    "uart_shift": (5, 0x22, "<B"),
    "uart_access": (6, 0x23, "<B"),
    "uart_base": (7, 0x24, "<Q"),
    "boot_cmd": (8, 0x34, None),
    "tbuf_entries": (9, 0xB4, "<I"),
    "out_buf": (10, 0xB8, "<I"),
}
UART_SHIFT_MAX = 3
PLATFORM_MAX = 15

F_NOSERIAL = 0x4
F_UART_BASE = 0x200000
F_UART_IRQ = 0x400000
UART_MMIO = 2
UART_PLATFORM = 3
# The SoC's UARTs (UART1 to UART8); the kernel drives only this kind.
BOARD_UARTS = (0x02020000, 0x021E8000, 0x021EC000, 0x021F0000,
               0x021F4000, 0x021FC000, 0x02018000, 0x02288000)

# Applied before the file: the i.MX UART1 as the kernel console.
DEFAULT_OPTIONS = {
    "flags": F_UART_BASE | F_UART_IRQ,
    "uart_access": 2,
    "uart_base": 0x02020000,
    "uart_shift": 0,
    "uart_irq": 58,
    "uart_baud": 115200,
}
DEFAULT_PLATFORM = "imx6ul"


class Error(Exception):
    """A fault in the input, reported with where it was found."""

    def __init__(self, msg, where=None):
        super().__init__(f"{where}: {msg}" if where else msg)


class Module:
    def __init__(self, mtype, name, cmdline, where):
        self.type = mtype
        self.name = name
        self.cmdline = cmdline
        self.where = where
        self.path = None
        self.data = b""
        self.elf = None

    def first_word(self):
        return self.cmdline.split(" ", 1)[0]


class Config:
    def __init__(self):
        self.modules = []
        self.options = dict(DEFAULT_OPTIONS)
        self.platform = DEFAULT_PLATFORM

    def set_option(self, name, text, where):
        if name not in OPTION_FIELDS:
            raise Error(f"unknown option '{name}' (known: {', '.join(OPTION_FIELDS)})", where)
        if name == "boot_cmd":
            value = text.encode()
            if len(value) > BOOT_CMD_SIZE:
                raise Error(f"boot_cmd is longer than {BOOT_CMD_SIZE} bytes", where)
            self.options[name] = value
            return
        op = "=" if name == "flags" else None
        if name == "flags" and text[:1] in ("+", "-"):
            op, text = text[0], text[1:]
        try:
            value = int(text, 0)
        except ValueError:
            raise Error(f"option {name}: '{text}' is no number", where) from None
        fmt = OPTION_FIELDS[name][2]
        top = UART_SHIFT_MAX if name == "uart_shift" else (1 << (8 * struct.calcsize(fmt))) - 1
        if not 0 <= value <= top:
            raise Error(f"option {name}: {text} is not in 0..{top:#x}", where)
        if op == "=":
            # A plain value adds to the defaults: the console stays unless cleared.
            value = DEFAULT_OPTIONS["flags"] | value
        elif op == "+":
            value = self.options.get(name, 0) | value
        elif op == "-":
            value = self.options.get(name, 0) & ~value
        self.options[name] = value

    def set_platform(self, name, where):
        if not name or len(name.encode()) > PLATFORM_MAX or " " in name:
            raise Error(f"platform name '{name}' is not 1 to {PLATFORM_MAX} characters", where)
        self.platform = name


def split_word(text):
    """The first blank-separated word and the rest, without the blanks between."""
    m = re.match(r"(\S*)\s*(.*)$", text)
    return m.group(1), m.group(2)


def decode_line(raw, where):
    """A configuration line as text: UTF-8 without control characters but tabs."""
    try:
        line = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Error(f"byte {raw[e.start]:#04x} in column {e.start + 1} is not UTF-8 text",
                    where) from None
    for column, c in enumerate(line, 1):
        if ord(c) < 0x20 and c != "\t" or ord(c) == 0x7f:
            raise Error(f"control character {ord(c):#04x} in column {column}", where)
    return line


def read_config(path, cfg):
    try:
        with open(path, "rb") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Error(f"cannot read the configuration: {e.strerror}", path) from None
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        text = decode_line(raw, where).strip()
        if not text or text.startswith("#"):
            continue
        keyword, rest = split_word(text)
        if keyword in TYPES:
            name, cmdline = split_word(rest)
            if not name:
                raise Error(f"'{keyword}' needs a file", where)
            cfg.modules.append(Module(TYPES[keyword], name, cmdline or f"rom/{name}", where))
        elif keyword == "option":
            name, value = split_word(rest)
            if not name or (not value and name != "boot_cmd"):
                raise Error("'option' needs a name and a value", where)
            cfg.set_option(name, value, where)
        elif keyword == "platform":
            cfg.set_platform(rest, where)
        else:
            raise Error(f"unknown statement '{keyword}'", where)


def apply_sets(cfg, sets):
    for s in sets:
        name, eq, value = s.partition("=")
        where = f"--set {s}"
        if not eq:
            raise Error("expected NAME=VALUE", where)
        if name == "platform":
            cfg.set_platform(value, where)
        else:
            cfg.set_option(name, value, where)


def apply_appends(cfg, appends):
    roles = dict(TYPES, **{"1": 1, "2": 2, "3": 3})
    for a in appends:
        who, eq, text = a.partition("=")
        where = f"--append-cmdline {a}"
        if not eq or not who:
            raise Error("expected WHO=TEXT", where)
        if who in roles and roles[who] in ELF_TYPES:
            hits = [m for m in cfg.modules if m.type == roles[who]]
        else:
            hits = [m for m in cfg.modules if m.type == 4 and m.first_word() == who]
        if not hits:
            raise Error(f"no module '{who}' in the configuration", where)
        for m in hits:
            m.cmdline = f"{m.cmdline} {text}" if m.cmdline else text


def check_modules(cfg, config_path):
    for role, mtype in TYPES.items():
        found = [m for m in cfg.modules if m.type == mtype]
        if mtype == 1 and not found:
            raise Error("no kernel listed", config_path)
        if mtype in ELF_TYPES and len(found) > 1:
            raise Error(f"a second {role} (the first is at {found[0].where})", found[1].where)


def load_files(cfg, files, config_dir):
    for m in cfg.modules:
        m.path = files.get(m.name, os.path.join(config_dir, m.name))
        try:
            with open(m.path, "rb") as f:
                m.data = f.read()
        except OSError as e:
            hint = "" if m.name in files else f" (no --file {m.name}=PATH given)"
            raise Error(f"cannot read {m.path}: {e.strerror}{hint}", m.where) from None
        if not m.data:
            raise Error(f"{m.path} is empty", m.where)
        if len(m.data) >= 1 << 32:
            raise Error(f"{m.path} is larger than 4 GiB", m.where)
        if m.type in ELF_TYPES:
            m.elf = Elf(m)


# What the loader reads of an ELF file (boot/elf_image.cc applies the same rules).
EHDR = struct.Struct("<16sHHIIIIIHHHHHH")
PHDR = struct.Struct("<8I")
PT_LOAD, PT_KIP, PT_KOPTIONS = 1, 0x10, 0x11
MAX_SEGMENTS = 16


class Segment:
    def __init__(self, number, offset, vaddr, paddr, filesz, memsz):
        self.number = number
        self.offset = offset
        self.vaddr = vaddr
        self.paddr = paddr
        self.filesz = filesz
        self.memsz = memsz
        self.end = paddr + memsz

    def holds(self, addr, size, virtual=False):
        start = self.vaddr if virtual else self.paddr
        return start <= addr and addr + size <= start + self.memsz


class Elf:
    """The loadable segments, the entry and the system's own program headers."""

    def __init__(self, m):
        d = m.data
        self.module = m
        if len(d) < EHDR.size or d[:4] != b"\x7fELF":
            raise Error(f"{m.path} is no ELF file", m.where)
        (ident, etype, machine, _, self.entry, phoff, _, _, _, phentsize, phnum,
         _, _, _) = EHDR.unpack_from(d)
        if ident[4] != 1 or ident[5] != 1 or machine != 40:
            raise Error(f"{m.path} is no 32-bit little-endian ARM ELF file", m.where)
        if etype not in (2, 3):
            raise Error(f"{m.path} is no ELF executable (type {etype})", m.where)
        if phentsize != PHDR.size or phnum == 0:
            raise Error(f"{m.path} has no program headers", m.where)
        if phoff + phnum * PHDR.size > len(d):
            raise self.truncated("its program headers", phoff + phnum * PHDR.size)
        self.segments = []
        self.kip = self.options = None
        for i in range(phnum):
            ptype, offset, vaddr, paddr, filesz, memsz, _, _ = PHDR.unpack_from(
                d, phoff + i * PHDR.size)
            if ptype == PT_LOAD and memsz:
                self.add_segment(Segment(i, offset, vaddr, paddr, filesz, memsz))
            elif ptype in (PT_KIP, PT_KOPTIONS):
                what = "kernel info page" if ptype == PT_KIP else "options block"
                if (self.kip if ptype == PT_KIP else self.options) is not None:
                    raise Error(f"{m.path} has two program headers of the {what}", m.where)
                if ptype == PT_KIP:
                    self.kip = paddr
                else:
                    self.options = paddr
        if not self.segments:
            raise Error(f"{m.path} has nothing to load", m.where)

    def truncated(self, what, end):
        m = self.module
        return Error(f"{m.path} is truncated: {what} end at {end:#x}, "
                     f"the file at {len(m.data):#x}", m.where)

    def add_segment(self, seg):
        m = self.module
        if seg.filesz > seg.memsz:
            raise Error(f"{m.path}: segment {seg.number} has more file than memory bytes",
                        m.where)
        if seg.offset + seg.filesz > len(m.data):
            raise self.truncated(f"the bytes of segment {seg.number}", seg.offset + seg.filesz)
        if seg.end > 1 << 32:
            raise Error(f"{m.path}: segment {seg.number} wraps past 4 GiB", m.where)
        if len(self.segments) == MAX_SEGMENTS:
            raise Error(f"{m.path} has more than {MAX_SEGMENTS} loadable segments", m.where)
        self.segments.append(seg)

    def low(self):
        return min(s.paddr for s in self.segments)

    def high(self):
        return max(s.end for s in self.segments)

    def loaded(self, addr, size, virtual=False):
        return any(s.holds(addr, size, virtual) for s in self.segments)

    def file_bytes(self, paddr, size):
        """The file bytes loaded at [paddr, paddr + size), or None."""
        for s in self.segments:
            if s.paddr <= paddr and paddr + size <= s.paddr + s.filesz:
                at = s.offset + paddr - s.paddr
                return self.module.data[at:at + size]
        return None


# The board as the loader sees it: RAM from 0x80000000, the loader at 0x84000000, and
# everything it loads or places below the loader.
RAM_START = 0x80000000
LOADER_BASE = 0x84000000
PAGE = 0x1000
MiB = 1 << 20
MAX_MODULES = 64
RAM_BANKS = 1                  # memory descriptors of the RAM: the board has one bank
KIP_MAGIC = 0x4BE66251
KIP_SIZE = 0x1000
KIP_MEM_INFO = struct.Struct("<II")    # at 0x54: descriptor array offset and count
KIP_FIRST_FREE = 0x84                  # the array must not cover the fields before this
OPTIONS_MAGIC = b"CKbQ"
OPTIONS_VERSION = 4
BOOT_INFO_SIZE = 32
BOOT_MODULE_SIZE = 32


def page_up(n):
    return (n + PAGE - 1) // PAGE * PAGE


def page_down(n):
    return n // PAGE * PAGE


def region(start, end):
    return f"[{start:#010x}-{end:#010x})"


def role(m):
    return next(r for r, t in TYPES.items() if t == m.type) if m.type in ELF_TYPES \
        else m.first_word()


def check_segments(elves):
    seen = []
    for e in elves:
        m = e.module
        for s in e.segments:
            what = f"segment {s.number} {region(s.paddr, s.end)}"
            if s.paddr < RAM_START:
                raise Error(f"{what} lies below the RAM at {RAM_START:#x}", m.where)
            if s.end > LOADER_BASE:
                raise Error(f"{what} overlaps the boot loader at {LOADER_BASE:#x}: "
                            f"images must end below it", m.where)
            for o, other in seen:
                if s.paddr < o.end and o.paddr < s.end:
                    raise Error(f"{what} overlaps segment {o.number} "
                                f"{region(o.paddr, o.end)} of the {role(other)}", m.where)
            seen.append((s, m))


def span(e):
    """The pages an image owns; the kernel's reach down to the start of the RAM."""
    start = RAM_START if e.module.type == 1 else page_down(e.low())
    return start, page_up(e.high())


def check_spans(elves):
    for i, e in enumerate(elves):
        a = span(e)
        for o in elves[:i]:
            b = span(o)
            if a[0] < b[1] and b[0] < a[1]:
                raise Error(f"its pages {region(*a)} overlap those of the {role(o.module)} "
                            f"{region(*b)}: two images cannot share a page", e.module.where)


def check_kernel(e):
    """Returns the number of free memory descriptors of its kernel info page."""
    m = e.module
    if e.kip is None:
        raise Error("the kernel has no program header of the kernel info page (type 0x10)",
                    m.where)
    if e.options is None:
        raise Error("the kernel has no program header of the options block (type 0x11)",
                    m.where)
    if not e.loaded(e.entry & ~1, 4):
        raise Error(f"the kernel's entry {e.entry:#x} lies outside its loaded segments",
                    m.where)
    kip = e.file_bytes(e.kip, KIP_SIZE) if e.kip % PAGE == 0 else None
    if kip is None:
        raise Error(f"the kernel info page at {e.kip:#x} is no page of the kernel's file",
                    m.where)
    magic = struct.unpack_from("<I", kip)[0]
    if magic != KIP_MAGIC:
        raise Error(f"no kernel info page at {e.kip:#x} (magic {magic:#010x})", m.where)
    off, count = KIP_MEM_INFO.unpack_from(kip, 0x54)
    if off % 8 or off < KIP_FIRST_FREE or off + count * 8 > KIP_SIZE:
        raise Error("the memory descriptors of the kernel info page lie outside it", m.where)
    free = sum(1 for i in range(count) if kip[off + 8 * i] & 0xF == 0)
    opts = e.file_bytes(e.options, OPTIONS_SIZE) if e.options % 8 == 0 else None
    if opts is None or opts[:4] != OPTIONS_MAGIC or \
            struct.unpack_from("<I", opts, 4)[0] != OPTIONS_VERSION:
        raise Error(f"no options block of version {OPTIONS_VERSION} at {e.options:#x}",
                    m.where)
    return free


def check_entries(elves):
    for e in elves:
        if e.module.type != 1 and not e.loaded(e.entry & ~1, 4, virtual=True):
            raise Error(f"the {role(e.module)}'s entry {e.entry:#x} lies outside its "
                        f"loaded segments", e.module.where)


def check_room(mods, elves):
    """The modules and the boot information go page by page above the images."""
    start = cursor = page_up(max(e.high() for e in elves))
    files = [m for m in mods if m.type == 4]
    info = BOOT_INFO_SIZE + sum(BOOT_MODULE_SIZE + len(m.cmdline.encode()) + 1 for m in mods)
    need = sum(page_up(len(m.data)) for m in files) + page_up(info)
    for m in files + [None]:
        cursor += page_up(len(m.data)) if m else page_up(info)
        if cursor > LOADER_BASE:
            what = "the boot information" if m is None else m.first_word()
            raise Error(f"{what} does not fit: the modules and the boot information need "
                        f"{need / MiB:.1f} MiB from {start:#x}, above the highest image; "
                        f"{(LOADER_BASE - start) / MiB:.1f} MiB are free up to the boot "
                        f"loader at {LOADER_BASE:#x}", m.where if m else None)


def check_descriptors(mods, free):
    files = sum(1 for m in mods if m.type == 4)
    need = RAM_BANKS + len(mods) + 1
    if need > free:
        raise Error(f"too many boot modules: the boot needs {need} memory descriptors (the "
                    f"RAM, each image, each module and the boot information), the kernel "
                    f"info page has {free}: at most {free - need + files} modules beside "
                    f"the images")


def check_layout(cfg):
    """What the loader's plan would refuse, found before the image is written."""
    mods = boot_order(cfg.modules)
    if len(mods) > MAX_MODULES:
        raise Error(f"{len(mods)} boot modules: the loader takes at most {MAX_MODULES}")
    elves = [m.elf for m in mods if m.elf]
    check_segments(elves)
    check_spans(elves)
    free = check_kernel(elves[0])
    check_entries(elves)
    check_room(mods, elves)
    check_descriptors(mods, free)


def check_console(cfg):
    """The kernel's console is its UART: refuse options that leave it without one."""
    o = cfg.options
    flags, access = o.get("flags", 0), o.get("uart_access", 0)
    dead = "the kernel would have no console"
    if flags & F_NOSERIAL:
        raise Error(f"option flags: bit {F_NOSERIAL:#x} turns the kernel UART off; {dead}")
    if flags & F_UART_BASE:
        if access != UART_MMIO:
            raise Error(f"option uart_access {access}: the UART at uart_base is reached only "
                        f"memory-mapped (uart_access {UART_MMIO}); {dead}")
        base = o.get("uart_base", 0)
        if base not in BOARD_UARTS:
            known = ", ".join(f"{b:#x}" for b in BOARD_UARTS)
            raise Error(f"option uart_base {base:#x} is no UART of the board (they are at "
                        f"{known}); {dead}")
        if o.get("uart_shift", 0):
            raise Error(f"option uart_shift {o['uart_shift']}: the board's UART registers "
                        f"are 4 bytes apart (shift 0); {dead}")
    elif access != UART_PLATFORM:
        raise Error(f"option flags without {F_UART_BASE:#x} (uart_base) need uart_access "
                    f"{UART_PLATFORM} (the board's UART), not {access}; {dead}")


def read_loader(path):
    try:
        with open(path, "rb") as f:
            loader = f.read()
    except OSError as e:
        raise Error(f"cannot read the loader: {e.strerror}", path) from None
    if len(loader) < 12 or struct.unpack_from("<I", loader, 4)[0] != LOADER_MAGIC:
        raise Error("no boot loader binary (magic missing)", path)
    offset = struct.unpack_from("<I", loader, 8)[0]
    if offset % DATA_ALIGN or offset < len(loader):
        raise Error(f"the loader's payload offset {offset:#x} does not fit it", path)
    return loader, offset


def options_block(options):
    block = bytearray(OPTIONS_SIZE)
    mask = 0
    for name, value in options.items():
        bit, offset, fmt = OPTION_FIELDS[name]
        mask |= 1 << bit
        if fmt is None:
            block[offset:offset + BOOT_CMD_SIZE] = value.ljust(BOOT_CMD_SIZE, b"\0")
        else:
            struct.pack_into(fmt, block, offset, value)
    return bytes(block), mask


def boot_order(modules):
    """Kernel, root pager, root task, then the modules in file order."""
    return sorted(modules, key=lambda m: m.type if m.type in ELF_TYPES else 4)


def align(n, a=DATA_ALIGN):
    return (n + a - 1) // a * a


def build_image(loader, payload_offset, cfg):
    mods = boot_order(cfg.modules)
    table_offset = HEADER.size
    pos = table_offset + MODULE.size * len(mods)
    texts = []
    for m in mods:
        text = m.cmdline.encode()
        texts.append((pos, text))
        pos += len(text) + 1
    datas = []
    for m in mods:
        pos = align(pos)
        datas.append(pos)
        pos += len(m.data)
    payload_size = align(pos)

    body = bytearray(payload_size)
    for i, m in enumerate(mods):
        cmd_pos, text = texts[i]
        MODULE.pack_into(body, table_offset + i * MODULE.size,
                         m.type, datas[i], len(m.data), cmd_pos, len(text))
        body[cmd_pos:cmd_pos + len(text)] = text
        body[datas[i]:datas[i] + len(m.data)] = m.data

    total = payload_offset + payload_size
    if total >= 1 << 32:
        raise Error("the image would be larger than 4 GiB")
    block, mask = options_block(cfg.options)
    HEADER.pack_into(body, 0, PAYLOAD_MAGIC, total, PAYLOAD_VERSION, len(mods), table_offset,
                     mask, cfg.platform.encode(), block)
    return loader.ljust(payload_offset, b"\0") + bytes(body)


def write_atomically(path, data, mode="wb"):
    tmp = f"{path}.tmp"
    with open(tmp, mode) as f:
        f.write(data)
    os.replace(tmp, path)


def depfile_text(output, deps):
    def esc(p):
        return p.replace("\\", "\\\\").replace(" ", "\\ ").replace("$", "$$")
    return f"{esc(output)}: " + " \\\n  ".join(esc(d) for d in deps) + "\n"


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    p.add_argument("--loader", required=True, help="the boot loader binary")
    p.add_argument("--config", required=True, help="the boot configuration file")
    p.add_argument("-o", "--output", required=True, help="the image to write")
    p.add_argument("--file", action="append", default=[], metavar="NAME=PATH",
                   help="where the configuration's FILE NAME is")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                   help="an option (or platform) statement applied after the file")
    p.add_argument("--append-cmdline", action="append", default=[], metavar="WHO=TEXT",
                   help="text appended to a module's command line")
    p.add_argument("--depfile", help="write the image's inputs as a make rule")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    try:
        files = {}
        for f in args.file:
            name, eq, path = f.partition("=")
            if not eq or not name or not path:
                raise Error("expected NAME=PATH", f"--file {f}")
            files[name] = path
        cfg = Config()
        read_config(args.config, cfg)
        apply_sets(cfg, args.set)
        apply_appends(cfg, args.append_cmdline)
        check_modules(cfg, args.config)
        check_console(cfg)
        load_files(cfg, files, os.path.dirname(os.path.abspath(args.config)))
        check_layout(cfg)
        loader, payload_offset = read_loader(args.loader)
        image = build_image(loader, payload_offset, cfg)
        write_atomically(args.output, image)
        if args.depfile:
            deps = [os.path.abspath(d) for d in
                    [args.config, args.loader] + [m.path for m in cfg.modules]]
            write_atomically(args.depfile, depfile_text(os.path.abspath(args.output), deps), "w")
    except (Error, OSError) as e:
        print(f"mkimage: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
