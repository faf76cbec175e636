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
tbuf_entries, out_buf. "option flags +0x2" sets bits, "-0x2" clears them.
--set NAME=VALUE applies such a statement (or "platform") after the file;
--append-cmdline WHO=TEXT appends TEXT to the command line of the kernel, kalvo or
roottask (or 1, 2, 3), or of the boot module whose path is WHO.

The layouts written here are read by boot/payload.h: change both together.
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

F_UART_BASE = 0x200000
F_UART_IRQ = 0x400000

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
        op = None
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
        if op == "+":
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


def read_config(path, cfg):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Error(f"cannot read the configuration: {e.strerror}", path) from None
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        text = line.strip()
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
        if m.type in ELF_TYPES:
            check_elf(m)
        if len(m.data) >= 1 << 32:
            raise Error(f"{m.path} is larger than 4 GiB", m.where)


def check_elf(m):
    d = m.data
    if len(d) < 52 or d[:4] != b"\x7fELF":
        raise Error(f"{m.path} is no ELF file", m.where)
    if d[4] != 1 or d[5] != 1 or struct.unpack_from("<H", d, 18)[0] != 40:
        raise Error(f"{m.path} is no 32-bit little-endian ARM ELF file", m.where)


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
        load_files(cfg, files, os.path.dirname(os.path.abspath(args.config)))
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
