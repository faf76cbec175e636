#!/usr/bin/env python3
"""Tests of tools/mkimage.py: the configuration it accepts, the faults it reports
and the payload it writes (the layout boot/payload.h reads)."""

import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import mkimage  # noqa: E402

PAYLOAD_OFFSET = 0x40


def fake_loader():
    """The loader header mkimage reads, and a few bytes of 'code'."""
    return struct.pack("<III", 0xEA000000, mkimage.LOADER_MAGIC, PAYLOAD_OFFSET) + b"\x01" * 20


def elf(entry, loads, headers=(), machine=40):
    """An ELF32 little-endian executable. loads: (paddr, memsz, bytes) loadable
    segments; headers: (type, paddr, memsz) program headers without file bytes."""
    phdrs = [(1, p, m, d) for p, m, d in loads] + [(t, p, m, b"") for t, p, m in headers]
    pos = 52 + 32 * len(phdrs)
    table, body = bytearray(), bytearray()
    for ptype, paddr, memsz, data in phdrs:
        offset = pos + len(body) if data else 0
        table += struct.pack("<8I", ptype, offset, paddr, paddr, len(data), memsz, 5, 0x1000)
        body += data
    head = bytearray(52)
    head[0:7] = b"\x7fELF\x01\x01\x01"
    struct.pack_into("<HHIIIIIHHHHHH", head, 16, 2, machine, 1, entry, 52, 0, 0, 52, 32,
                     len(phdrs), 40, 0, 0)
    return bytes(head + table + body)


def kernel_elf(tag=b"K", free_descs=64, entry=0x80001000, kip=True):
    """A kernel laid out as the real one: code, its info page and options block."""
    page = bytearray(0x1000)
    struct.pack_into("<II", page, 0, mkimage.KIP_MAGIC, 0x87034444)
    struct.pack_into("<II", page, 0x54, 0x190, 64)
    for i in range(64 - free_descs):
        struct.pack_into("<II", page, 0x190 + 8 * i, 0x2, 0x3ff)      # taken: reserved
    opts = b"CKbQ" + struct.pack("<I", 4) + bytes(184)
    headers = [(0x10, 0x80002000, 0x1000)] if kip else []
    return elf(entry, [(0x80001000, 0x100, tag * 0x100), (0x80002000, 0x1000, bytes(page)),
                       (0x80003000, 0xC0, opts)], headers + [(0x11, 0x80003000, 0xC0)])


def program(base, tag, entry_offset=0x40, memsz=0x2000):
    """A root pager or root task: one segment, the entry inside it."""
    return elf(base + entry_offset, [(base, memsz, tag * 0x100)])


KERNEL, KALVO, VUM = kernel_elf(), program(0x80100000, b"P"), program(0x80200000, b"R")


class Image:
    """A packed image read back."""

    def __init__(self, data):
        self.data = data
        fields = mkimage.HEADER.unpack_from(data, PAYLOAD_OFFSET)
        (self.magic, self.total, self.version, self.count, self.table, self.mask,
         platform, self.options) = fields
        self.platform = platform.rstrip(b"\0").decode()
        self.modules = []
        for i in range(self.count):
            mtype, off, size, cmd_off, cmd_size = mkimage.MODULE.unpack_from(
                data, PAYLOAD_OFFSET + self.table + i * mkimage.MODULE.size)
            base = PAYLOAD_OFFSET
            self.modules.append({
                "type": mtype, "offset": off, "size": size,
                "data": data[base + off:base + off + size],
                "cmdline": data[base + cmd_off:base + cmd_off + cmd_size].decode(),
                "nul": data[base + cmd_off + cmd_size],
            })

    def option(self, name):
        _, offset, fmt = mkimage.OPTION_FIELDS[name]
        if fmt is None:
            return self.options[offset:offset + mkimage.BOOT_CMD_SIZE].rstrip(b"\0").decode()
        return struct.unpack_from(fmt, self.options, offset)[0]

    def has(self, name):
        return bool(self.mask >> mkimage.OPTION_FIELDS[name][0] & 1)


class Packer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.write("loader.bin", fake_loader())
        self.write("kernel.elf", KERNEL)
        self.write("kalvo.elf", KALVO)
        self.write("vum.elf", VUM)
        self.write("a.txt", b"module a")
        self.write("b.lua", b"print('b')\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_packer(self, config, *args, config_name="boot.cfg"):
        """Returns (exit code, stderr text, Image or None)."""
        cfg = self.write(config_name, config.encode() if isinstance(config, str) else config)
        out = os.path.join(self.dir, "image.bin")
        if os.path.exists(out):
            os.remove(out)
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = mkimage.main(["--loader", os.path.join(self.dir, "loader.bin"), "--config", cfg,
                               "-o", out] + list(args))
        image = None
        if rc == 0:
            with open(out, "rb") as f:
                image = Image(f.read())
        return rc, err.getvalue(), image

    def pack(self, config, *args):
        rc, err, image = self.run_packer(config, *args)
        self.assertEqual(rc, 0, err)
        return image


class Layout(Packer):
    def test_kernel_only_image_has_header_defaults_and_its_module(self):
        img = self.pack("kernel kernel.elf rom/kestal\n")
        self.assertEqual(img.magic, mkimage.PAYLOAD_MAGIC)
        self.assertEqual(img.version, 1)
        self.assertEqual(img.total, len(img.data))
        self.assertEqual(img.total % 16, 0)
        self.assertEqual(img.data[:len(fake_loader())], fake_loader())
        self.assertEqual(img.data[len(fake_loader()):PAYLOAD_OFFSET], bytes(PAYLOAD_OFFSET - len(fake_loader())))
        self.assertEqual(img.table, mkimage.HEADER.size)
        self.assertEqual(img.platform, "imx6ul")
        # The UART1 console: base and IRQ from the block, memory-mapped, 115200.
        self.assertEqual(img.option("flags"), 0x600000)
        self.assertEqual(img.option("uart_access"), 2)
        self.assertEqual(img.option("uart_base"), 0x02020000)
        self.assertEqual(img.option("uart_shift"), 0)
        self.assertEqual(img.option("uart_irq"), 58)
        self.assertEqual(img.option("uart_baud"), 115200)
        for name in ("flags", "uart_access", "uart_base", "uart_shift", "uart_irq", "uart_baud"):
            self.assertTrue(img.has(name), name)
        for name in ("kmemsize", "uart_param", "boot_cmd", "tbuf_entries", "out_buf"):
            self.assertFalse(img.has(name), name)
        self.assertEqual(img.options[:8], bytes(8))     # magic and version: the kernel's
        [k] = img.modules
        self.assertEqual((k["type"], k["cmdline"], k["nul"]), (1, "rom/kestal", 0))
        self.assertEqual(k["data"], KERNEL)
        self.assertEqual(k["offset"] % 16, 0)

    def test_modules_are_in_boot_order_with_their_command_lines(self):
        img = self.pack("roottask vum.elf rom/vum --init=rom/tesk\n"
                        "module a.txt rom/a\n"
                        "  # an indented comment\n"
                        "\n"
                        "kernel kernel.elf rom/kestal\n"
                        "module b.lua rom/b.lua :rw\n"
                        "kalvo kalvo.elf\n")
        got = [(m["type"], m["cmdline"], m["data"]) for m in img.modules]
        self.assertEqual(got, [(1, "rom/kestal", KERNEL),
                               (2, "rom/kalvo.elf", KALVO),
                               (3, "rom/vum --init=rom/tesk", VUM),
                               (4, "rom/a", b"module a"),
                               (4, "rom/b.lua :rw", b"print('b')\n")])
        for m in img.modules:
            self.assertEqual(m["offset"] % 16, 0)
            self.assertEqual(m["nul"], 0)

    def test_file_arguments_win_over_the_configuration_folder(self):
        other = self.write("elsewhere.elf", kernel_elf(b"X"))
        img = self.pack("kernel kestal rom/kestal\nmodule a.txt rom/a\n", "--file", f"kestal={other}")
        self.assertEqual(img.modules[0]["data"], kernel_elf(b"X"))
        self.assertEqual(img.modules[1]["data"], b"module a")

    def test_depfile_lists_every_input(self):
        dep = os.path.join(self.dir, "image.d")
        self.pack("kernel kernel.elf\nmodule a.txt rom/a\n", "--depfile", dep)
        with open(dep) as f:
            text = f.read()
        target, deps = text.split(":", 1)
        self.assertEqual(target, os.path.join(self.dir, "image.bin"))
        for name in ("boot.cfg", "loader.bin", "kernel.elf", "a.txt"):
            self.assertIn(os.path.join(self.dir, name), deps)


# The board's own UART as the console: uart_base and uart_shift are not used.
PLATFORM_UART = ["option flags -0x200000", "option uart_access 3"]


class Options(Packer):
    CASES = [
        # (configuration lines, --set arguments, field, value)
        (["option flags +0x2"], [], "flags", 0x600002),
        (["option flags -0x400000"], [], "flags", 0x200000),
        # A plain value adds to the console's default flags.
        (["option flags 0x2"], [], "flags", 0x600002),
        (["option flags -0x400000", "option flags 0x1"], [], "flags", 0x600001),
        (["option flags +0x800000", "option uart_access 3"], ["flags=-0x200000"], "flags",
         0xC00000),
        (["option kmemsize 4096"], ["kmemsize=8192"], "kmemsize", 8192),
        (["option boot_cmd bt 10"], [], "boot_cmd", "bt 10"),
        (["option uart_base 0x021E8000"], [], "uart_base", 0x021E8000),
        (PLATFORM_UART + ["option uart_base 0x1_0000_0000"], [], "uart_base", 0x100000000),
        (PLATFORM_UART + ["option uart_shift 3"], [], "uart_shift", 3),
        ([], ["tbuf_entries=0x400"], "tbuf_entries", 0x400),
        ([], ["out_buf=16384"], "out_buf", 16384),
        ([], ["uart_param=7"], "uart_param", 7),
    ]

    def test_option_statements_and_overrides(self):
        for lines, sets, field, value in self.CASES:
            with self.subTest(lines=lines, sets=sets):
                args = [a for s in sets for a in ("--set", s)]
                img = self.pack("\n".join(["kernel kernel.elf"] + lines) + "\n", *args)
                self.assertEqual(img.option(field), value)
                self.assertTrue(img.has(field))

    def test_empty_boot_command_is_configured_as_empty(self):
        img = self.pack("kernel kernel.elf\noption boot_cmd\n")
        self.assertTrue(img.has("boot_cmd"))
        self.assertEqual(img.option("boot_cmd"), "")
        img = self.pack("kernel kernel.elf\n", "--set", "boot_cmd=" + "x" * 128)
        self.assertEqual(img.option("boot_cmd"), "x" * 128)

    def test_platform_from_file_and_override(self):
        self.assertEqual(self.pack("kernel kernel.elf\nplatform board-a\n").platform, "board-a")
        img = self.pack("kernel kernel.elf\nplatform board-a\n", "--set", "platform=" + "p" * 15)
        self.assertEqual(img.platform, "p" * 15)

    def test_appended_command_lines(self):
        img = self.pack("kernel kernel.elf rom/kestal\nroottask vum.elf rom/vum\n"
                        "module a.txt rom/a\nmodule b.lua rom/b.lua :rw\n",
                        "--append-cmdline", "roottask=--debug=all",
                        "--append-cmdline", "1=-v",
                        "--append-cmdline", "rom/b.lua=x y")
        self.assertEqual([m["cmdline"] for m in img.modules],
                         ["rom/kestal -v", "rom/vum --debug=all", "rom/a", "rom/b.lua :rw x y"])


class Faults(Packer):
    CASES = [
        # (configuration, extra arguments, part of the message)
        ("kernel kernel.elf\nbogus x\n", [], "boot.cfg:2: unknown statement 'bogus'"),
        ("module a.txt rom/a\n", [], "no kernel listed"),
        ("kernel kernel.elf\nkernel kalvo.elf\n", [], "boot.cfg:2: a second kernel (the first is at"),
        ("kernel kernel.elf\nroottask vum.elf\nroottask vum.elf\n", [], "a second roottask"),
        ("kernel\n", [], "'kernel' needs a file"),
        ("kernel kernel.elf\noption speed 1\n", [], "unknown option 'speed'"),
        ("kernel kernel.elf\noption kmemsize\n", [], "needs a name and a value"),
        ("kernel kernel.elf\noption kmemsize lots\n", [], "'lots' is no number"),
        ("kernel kernel.elf\noption uart_shift 4\n", [], "not in 0..0x3"),
        ("kernel kernel.elf\noption uart_irq 0x10000\n", [], "not in 0..0xffff"),
        ("kernel kernel.elf\noption kmemsize -1\n", [], "not in 0..0xffffffff"),
        ("kernel kernel.elf\noption boot_cmd " + "x" * 129 + "\n", [], "longer than 128 bytes"),
        ("kernel kernel.elf\nplatform sixteen-letters!\n", [], "not 1 to 15 characters"),
        ("kernel kernel.elf\nplatform\n", [], "not 1 to 15 characters"),
        ("kernel kestal\n", [], "(no --file kestal=PATH given)"),
        ("kernel a.txt\n", [], "is no ELF file"),
        ("kernel kernel.elf\nkalvo a.txt\n", [], "is no ELF file"),
        ("kernel kernel.elf\n", ["--set", "kmemsize"], "expected NAME=VALUE"),
        ("kernel kernel.elf\n", ["--file", "kestal"], "expected NAME=PATH"),
        ("kernel kernel.elf\n", ["--append-cmdline", "kalvo=x"], "no module 'kalvo'"),
        ("kernel kernel.elf\n", ["--append-cmdline", "rom/none=x"], "no module 'rom/none'"),
    ]

    def test_faults_are_reported_and_leave_no_image(self):
        for config, args, text in self.CASES:
            with self.subTest(config=config, args=args):
                rc, err, image = self.run_packer(config, *args)
                self.assertEqual(rc, 1)
                self.assertIsNone(image)
                self.assertTrue(err.startswith("mkimage: "), err)
                self.assertIn(text, err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "image.bin")))

    def test_loader_without_header_is_refused(self):
        self.write("loader.bin", b"\0" * 64)
        rc, err, _ = self.run_packer("kernel kernel.elf\n")
        self.assertEqual(rc, 1)
        self.assertIn("no boot loader binary", err)
        self.write("loader.bin", struct.pack("<III", 0, mkimage.LOADER_MAGIC, 8) + b"\0" * 8)
        rc, err, _ = self.run_packer("kernel kernel.elf\n")
        self.assertIn("payload offset 0x8 does not fit", err)


def lines(*text):
    return "".join(t + "\n" for t in text)


class Hostile(Packer):
    """Configurations the loader would refuse at boot, or that would boot a system
    without a console, are refused when packing."""

    FILES = {
        "empty": b"",
        "cut_headers.elf": KERNEL[:60],
        "cut_bytes.elf": KALVO[:-16],
        "x86.elf": elf(0x80100040, [(0x80100000, 0x100, b"P" * 0x100)], machine=3),
        "below_ram.elf": program(0x7FF00000, b"P"),
        "on_loader.elf": program(0x83FFF000, b"P"),
        "on_kernel.elf": program(0x80001000, b"P"),
        "self_overlap.elf": elf(0x80100040, [(0x80100000, 0x2000, b"P"),
                                             (0x80101000, 0x1000, b"Q")]),
        "shares_page.elf": program(0x80003800, b"P", entry_offset=0, memsz=0x100),
        "entry0.elf": program(0x80100000, b"P", entry_offset=-0x80100000),
        "entry_after.elf": program(0x80100000, b"P", entry_offset=0x2000),
        "near_loader.elf": program(0x83F00000, b"P", memsz=0x1000),
        "big": b"B" * (2 << 20),
        "no_kip.elf": kernel_elf(kip=False),
        "kernel_entry.elf": kernel_elf(entry=0x80100000),
    }
    CASES = [
        # (configuration, part of the message)
        # Module files
        (lines("kernel kernel.elf", "module nothere rom/x"), "boot.cfg:2: cannot read"),
        (lines("kernel kernel.elf", "module empty rom/empty"), "empty is empty"),
        (lines("kernel kernel.elf", "kalvo a.txt"), "is no ELF file"),
        (lines("kernel kernel.elf", "kalvo x86.elf"), "is no 32-bit little-endian ARM ELF"),
        (lines("kernel cut_headers.elf"),
         "cut_headers.elf is truncated: its program headers end at 0xd4, the file at 0x3c"),
        (lines("kernel kernel.elf", "kalvo cut_bytes.elf"),
         "is truncated: the bytes of segment 0 end at"),
        # Segments: outside the RAM below the loader, overlapping, sharing a page
        (lines("kernel kernel.elf", "kalvo below_ram.elf"),
         "boot.cfg:2: segment 0 [0x7ff00000-0x7ff02000) lies below the RAM at 0x80000000"),
        (lines("kernel kernel.elf", "roottask on_loader.elf"),
         "segment 0 [0x83fff000-0x84001000) overlaps the boot loader at 0x84000000"),
        (lines("kernel kernel.elf", "kalvo on_kernel.elf"),
         "segment 0 [0x80001000-0x80003000) overlaps segment 0 [0x80001000-0x80001100) "
         "of the kernel"),
        (lines("kernel kernel.elf", "kalvo self_overlap.elf"),
         "segment 1 [0x80101000-0x80102000) overlaps segment 0 [0x80100000-0x80102000) "
         "of the kalvo"),
        (lines("kernel kernel.elf", "kalvo shares_page.elf"),
         "its pages [0x80003000-0x80004000) overlap those of the kernel"),
        # Entries and the kernel's own program headers
        (lines("kernel kernel.elf", "kalvo entry0.elf"),
         "the kalvo's entry 0x0 lies outside its loaded segments"),
        (lines("kernel kernel.elf", "roottask entry_after.elf"),
         "the roottask's entry 0x80102000 lies outside its loaded segments"),
        (lines("kernel kernel_entry.elf"), "the kernel's entry 0x80100000 lies outside"),
        (lines("kernel no_kip.elf"), "no program header of the kernel info page"),
        # Limits: the room below the loader, the module count, the descriptors
        (lines("kernel kernel.elf", "kalvo near_loader.elf", "module big rom/big"),
         "boot.cfg:3: rom/big does not fit: the modules and the boot information need "
         "2.0 MiB from 0x83f01000, above the highest image; 1.0 MiB are free up to the "
         "boot loader at 0x84000000"),
        (lines("kernel kernel.elf", *["module a.txt"] * 64),
         "65 boot modules: the loader takes at most 64"),
        (lines("kernel kernel.elf", "kalvo kalvo.elf", "roottask vum.elf",
               *["module a.txt"] * 60),
         "the boot needs 65 memory descriptors (the RAM, each image, each module and the "
         "boot information), the kernel info page has 64: at most 59 modules"),
        # Malformed lines
        (b"kernel kernel.elf\nmodule a.txt rom/\xe4\n",
         "boot.cfg:2: byte 0xe4 in column 18 is not UTF-8 text"),
        (b"kernel kernel.elf\x00\n", "boot.cfg:1: control character 0x00 in column 18"),
        (lines("kernel kernel.elf", "module"), "boot.cfg:2: 'module' needs a file"),
        (lines("kernel kernel.elf", "option flags"), "needs a name and a value"),
        # No console left
        (lines("kernel kernel.elf", "option flags +0x4"),
         "option flags: bit 0x4 turns the kernel UART off; the kernel would have no console"),
        (lines("kernel kernel.elf", "option uart_access 1"),
         "option uart_access 1: the UART at uart_base is reached only memory-mapped"),
        (lines("kernel kernel.elf", "option uart_base 0x80000000"),
         "option uart_base 0x80000000 is no UART of the board"),
        (lines("kernel kernel.elf", "option uart_shift 2"), "option uart_shift 2"),
        (lines("kernel kernel.elf", "option flags -0x200000"),
         "need uart_access 3 (the board's UART), not 2; the kernel would have no console"),
    ]

    def setUp(self):
        super().setUp()
        for name, data in self.FILES.items():
            self.write(name, data)

    def test_refused_with_a_clear_message_and_no_image(self):
        for config, text in self.CASES:
            with self.subTest(config=config[:80]):
                rc, err, image = self.run_packer(config)
                self.assertEqual((rc, image), (1, None), err)
                self.assertTrue(err.startswith("mkimage: "), err)
                self.assertIn(text, err)
                self.assertEqual(err.count("\n"), 1, "one line")
                self.assertFalse(os.path.exists(os.path.join(self.dir, "image.bin")))

    def test_limits_are_reached_exactly(self):
        """59 modules beside the images fill the kernel info page; modules up to the
        loader fit."""
        self.pack(lines("kernel kernel.elf", "kalvo kalvo.elf", "roottask vum.elf",
                        *["module a.txt"] * 59))
        self.write("fill", b"F" * (0x84000000 - 0x83F01000 - 2 * 0x1000))
        self.pack(lines("kernel kernel.elf", "kalvo near_loader.elf", "module fill rom/fill"))


if __name__ == "__main__":
    unittest.main()
