"""Packs a boot image of the system-call fuzzer with a command line of its own (seed,
operation count), from the target build's kernel, root pager and fuzzer."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pack(target_dir, out, cmdline):
    """Writes the image to out; cmdline is appended to the fuzzer's command line."""
    files = {
        "kestal": os.path.join(target_dir, "kernel", "kestal"),
        "kalvo": os.path.join(target_dir, "kalvo", "kalvo"),
        "fuzz": os.path.join(target_dir, "tests", "user", "fuzz"),
    }
    args = [sys.executable, os.path.join(ROOT, "tools", "mkimage.py"),
            "--loader", os.path.join(target_dir, "boot", "boot_loader.bin"),
            "--config", os.path.join(ROOT, "tests", "system", "images", "fuzz.txt"),
            "--append-cmdline", "roottask=" + cmdline, "-o", out]
    for name, path in files.items():
        args += ["--file", "%s=%s" % (name, path)]
    subprocess.run(args, check=True)
    return out
