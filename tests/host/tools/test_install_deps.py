#!/usr/bin/env python3
"""Tests of tools/install-deps in a sandbox: fake dpkg-query, id, sudo and apt-get on a
PATH of their own, so that nothing is installed."""

import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                      "tools", "install-deps")
BASH = shutil.which("bash")


class Sandbox:
    def __init__(self, uid, sudo, installed, apt_fails=False):
        self.tmp = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.tmp.name, "bin")
        self.log = os.path.join(self.tmp.name, "calls")
        os.mkdir(self.bin)
        for tool in ("grep", "env"):
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.tool("dpkg-query", "echo -n 'install ok installed'" if installed else "exit 1")
        self.tool("id", f"echo {uid}")
        self.tool("apt-get", f'echo "apt-get $* DEBIAN_FRONTEND=$DEBIAN_FRONTEND" >> {self.log}'
                  + ("; exit 100" if apt_fails else ""))
        if sudo:
            self.tool("sudo", f'echo sudo >> {self.log}; exec "$@"')

    def tool(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(f"#!{BASH}\n{body}\n")
        os.chmod(path, 0o755)

    def run(self):
        p = subprocess.run([BASH, SCRIPT], env={"PATH": self.bin}, capture_output=True,
                           text=True)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        self.tmp.cleanup()
        return p.returncode, p.stderr, calls


class Install_deps(unittest.TestCase):
    CASES = [
        # (uid, sudo there, installed, apt-get fails) -> (exit code, text, calls)
        ((1000, False, True, False), (0, "", [])),
        ((0, False, False, False),
         (0, "install-deps: installing with apt-get: gcc-arm-none-eabi",
          ["apt-get update -q DEBIAN_FRONTEND=noninteractive",
           "apt-get install -y -q --no-install-recommends gcc-arm-none-eabi"])),
        ((1000, True, False, False),
         (0, "installing with sudo apt-get:", ["sudo", "apt-get update -q", "sudo",
                                               "apt-get install -y -q"])),
        ((1000, False, False, False),
         (1, "installing them needs root, and sudo is not there.", [])),
        ((0, False, False, True), (1, "apt-get update failed (see above).", ["apt-get update"])),
    ]

    def test_cases(self):
        for args, (rc, text, calls) in self.CASES:
            with self.subTest(args=args):
                code, err, got = Sandbox(*args).run()
                self.assertEqual(code, rc, err)
                self.assertIn(text, err)
                self.assertEqual(len(got), len(calls), got)
                for want, call in zip(calls, got):
                    self.assertTrue(call.startswith(want), (call, want))
                if rc:
                    self.assertIn("apt-get install gcc-arm-none-eabi", err, "says what to do")


if __name__ == "__main__":
    unittest.main()
