"""A program started from the init program's script crashes: the init program has
started the backtrace service and handed it to the program, so the runtime's fatal
report is followed by the service's frames in its own log, and the program's exit
handler gets 68."""
import re

import harness

IMAGE = "test-tesk-crash.bin"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    # The program's lines come in its log: "crash   | " and colour codes around them.
    board.expect("crash   | crash: storing through a null pointer", timeout=20)
    board.expect("crash   | tavo_itas: FATAL: Fatal signal: Segmentation fault (si_signo=11, si_code=2)",
                 timeout=10)
    board.expect("crash   | tavo_itas: FATAL: Binary: 'rom/crash'", timeout=10)
    frames = board.expect("tesk-test:handler:68\r\n", timeout=30)
    for i, name in enumerate([b"store", b"crash", b"main"]):
        if not re.search(rb"backtrac\| #%d 0x[0-9a-f]{8} = 0x[0-9a-f]+@rom/crash: %s\(\)" % (i, name), frames):
            raise harness.Failure("frame %d (%s) missing: %r" % (i, name.decode(), frames[-800:]))
    board.expect_none(b"Error auto starting backtracer", b"No backtrace service available", b"lua error")
