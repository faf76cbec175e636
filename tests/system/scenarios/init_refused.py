"""Init programs the runtime cannot start: a text file is no ELF binary and a
missing file is named; either way the runtime reports the uncaught exception, its
task ends with 127 through its parent, and the root task serves on."""
import re

import harness

IMAGES = (("test-bad-init.bin", b"Invalid argument: not an ELF binary"),
          ("test-nosuch-init.bin", b"No such object found: rom/nosuch"))
IMAGE = IMAGES[0][0]


def check(board, what):
    board.expect("terminate called from 0x", timeout=30)
    board.expect(" after throwing an instance of '")
    board.expect("'\r\n")
    line = board.expect("\r\n")
    if line != b"  what: " + what:
        raise harness.Failure("report %r" % line)
    board.expect("VUM: task ")
    tail = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+ exited with 127", tail):
        raise harness.Failure("exit line %r" % tail)
    try:
        board.expect("VUM: is terminating", timeout=2)
    except harness.Failure:
        return
    raise harness.Failure("the root task ended")


def run(board):
    check(board, IMAGES[0][1])
