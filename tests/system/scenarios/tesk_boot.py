"""The normal boot: the root task starts the init program with the init script, which
starts the example application through the default loader; its greetings come in its
log colour, a second apart, and nothing of the start-up failed."""
import time

import harness

IMAGE = "image.bin"
LINE = b"\x1b[37mhello   | Hello World!\x1b[0m"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    board.expect("Tesk: loading file: 'rom/init.lua'\r\n", timeout=10)
    board.expect(LINE, timeout=10)
    first = time.monotonic()
    board.expect(LINE, timeout=5)
    gap = time.monotonic() - first
    if not 0.7 <= gap <= 1.5:
        raise harness.Failure("greetings %.2f s apart" % gap)
    board.expect_none(b"lua error", b"Error auto starting backtracer", b"FATAL", b"VUM: is terminating")
