"""A program that stores through a null pointer: its runtime prints the fatal report
(signal, fault address, binary, registers, processor state and a stack dump) and asks
the backtrace service for the frames, which name each function with its source line
down to main; the service then ends the program with 68, which its parent, the
launcher, reports."""
import os
import re

import harness

IMAGE = "test-crash.bin"

REPORT = [
    "tavo_itas: FATAL: Fatal signal: Segmentation fault (si_signo=11, si_code=2)\r\n",
    "tavo_itas: FATAL: si_addr=",
    "tavo_itas: FATAL: Binary: 'rom/crash'\r\n",
    "tavo_itas: FATAL: r[ 0] = ",
    "tavo_itas: FATAL: cpsr     = ",
    "usr)\r\n",
    "tavo_itas: FATAL: Stack dump:\r\n",
]
FRAME = rb"backtrac\| #%d 0x[0-9a-f]{8} = 0x[0-9a-f]+@rom/crash: %s\(\) at \S*tests/user/crash/crash\.c:(\d+)(?:\033\[0m)?\r\n"


def source_lines():
    """The lines of the store, of its call and of main's call in the program's source."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "user", "crash", "crash.c")
    with open(path) as f:
        text = f.read().splitlines()
    return [text.index(s) + 1 for s in ("  *target = value;", "  store(value + 1);", "  crash(41);")]


def run(board):
    board.expect("launcher: started rom/backtracer\r\n", timeout=30)
    board.expect("crash: storing through a null pointer\r\n", timeout=20)
    for text in REPORT:
        board.expect(text, timeout=10)
    out = board.expect("launcher: rom/crash exited with 68\r\n", timeout=30)
    lines = []
    for i, name in enumerate([b"store", b"crash", b"main"]):
        m = re.search(FRAME % (i, name), out)
        if not m:
            raise harness.Failure("frame %d (%s) missing: %r" % (i, name.decode(), out))
        lines.append(int(m.group(1)))
    if lines != source_lines():
        raise harness.Failure("source lines %r, not %r" % (lines, source_lines()))
    if b"crash: still running" in board.transcript():
        raise harness.Failure("the program went on after its fault")
