"""Spoilt program files as the init program: the runtime reports the uncaught
exception with the loader's reason, its task ends with 127 through its parent, and
the root task serves on. One boot per file."""
import os
import re

import harness

CASES = (("truncated", b"malformed elf file"),
         ("machine3", b"not an ELF binary"),
         ("overlap", b"attaching ELF segment"),
         ("bss4g", b"malformed elf file"),
         ("window", b"attaching ELF segment"),
         ("aux0", b"malformed elf file"))
IMAGE = "test-bad-elf-%s.bin" % CASES[0][0]
image_dir = None


def prepare(where):
    global image_dir
    image_dir = where
    return os.path.join(where, IMAGE)


def check(board, name, reason):
    board.expect("VUM: Starting: rom/bad \r\n", timeout=30)
    board.expect("terminate called from 0x", timeout=10)
    board.expect("'\r\n")
    line = board.expect("\r\n")
    if not (line.startswith(b"  what: ") and line.endswith(reason)):
        raise harness.Failure("%s: report %r" % (name, line))
    board.expect("VUM: task ")
    tail = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+ exited with 127", tail):
        raise harness.Failure("%s: exit line %r" % (name, tail))
    try:
        board.expect("VUM: is terminating", timeout=1)
    except harness.Failure:
        return
    raise harness.Failure("%s: the root task ended" % name)


def run(board):
    check(board, *CASES[0])
    for name, reason in CASES[1:]:
        other = harness.Board(os.path.join(image_dir, "test-bad-elf-%s.bin" % name))
        try:
            check(other, name, reason)
        except harness.Failure as e:
            raise harness.Failure("%s\n%s" % (e, harness.show(other.transcript())))
        finally:
            other.close()
