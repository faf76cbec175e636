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


def fake_elf(tag=b"K"):
    """Enough of an ELF32 little-endian ARM header for the packer's check."""
    head = bytearray(52)
    head[0:7] = b"\x7fELF\x01\x01\x01"
    struct.pack_into("<HH", head, 16, 2, 40)
    return bytes(head) + tag * 11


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
        self.write("kernel.elf", fake_elf(b"K"))
        self.write("kalvo.elf", fake_elf(b"P"))
        self.write("vum.elf", fake_elf(b"R"))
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
        cfg = self.write(config_name, config.encode())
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
        self.assertEqual(k["data"], fake_elf(b"K"))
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
        self.assertEqual(got, [(1, "rom/kestal", fake_elf(b"K")),
                               (2, "rom/kalvo.elf", fake_elf(b"P")),
                               (3, "rom/vum --init=rom/tesk", fake_elf(b"R")),
                               (4, "rom/a", b"module a"),
                               (4, "rom/b.lua :rw", b"print('b')\n")])
        for m in img.modules:
            self.assertEqual(m["offset"] % 16, 0)
            self.assertEqual(m["nul"], 0)

    def test_file_arguments_win_over_the_configuration_folder(self):
        other = self.write("elsewhere.elf", fake_elf(b"X"))
        img = self.pack("kernel kestal rom/kestal\nmodule a.txt rom/a\n", "--file", f"kestal={other}")
        self.assertEqual(img.modules[0]["data"], fake_elf(b"X"))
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


class Options(Packer):
    CASES = [
        # (configuration lines, --set arguments, field, value)
        (["option flags +0x2"], [], "flags", 0x600002),
        (["option flags -0x400000"], [], "flags", 0x200000),
        (["option flags 0x1"], [], "flags", 0x1),
        (["option flags +0x800000"], ["flags=-0x200000"], "flags", 0xC00000),
        (["option kmemsize 4096"], ["kmemsize=8192"], "kmemsize", 8192),
        (["option boot_cmd bt 10"], [], "boot_cmd", "bt 10"),
        (["option uart_base 0x1_0000_0000"], [], "uart_base", 0x100000000),
        (["option uart_shift 3"], [], "uart_shift", 3),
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


if __name__ == "__main__":
    unittest.main()
