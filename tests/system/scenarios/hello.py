"""The example application as the init program: after the root task's "Starting:"
line it greets five times, about a second apart (QEMU's timer runs on host time, so
each gap is measured on arrival), and the root task serves on."""
import time

import harness

IMAGE = "test-hello-init.bin"


def run(board):
    board.expect("VUM: Starting: rom/hello \r\n", timeout=30)
    arrivals = []
    for _ in range(5):
        board.expect("Hello World!\r\n", timeout=5)
        arrivals.append(time.monotonic())
    gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
    for gap in gaps:
        if not 0.7 <= gap <= 1.5:
            raise harness.Failure("greetings %s s apart" % ", ".join("%.2f" % g for g in gaps))
    try:
        board.expect("VUM: is terminating", timeout=2)
    except harness.Failure:
        return
    raise harness.Failure("the root task ended: %r" % board.transcript()[-400:])
