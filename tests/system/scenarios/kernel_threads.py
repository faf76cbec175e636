"""Kernel threads on the boot CPU: a higher priority preempts at once, equal
priorities take turns when a quantum runs out, and a timeout wakes a thread at the
time it asked for."""
import re
import harness

IMAGE = "test-threads.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("kernel test: low (prio 5) runs\r\n")
    board.expect("kernel test: high (prio 9) preempts low\r\n")
    for name in "BABABA":
        board.expect("kernel test: %s takes its turn\r\n" % name)
    board.expect("kernel test: low continues after high\r\n")
    board.expect("kernel test: sleeper woke after ")
    ms = board.expect(" ms\r\n").decode()
    # Not before the 20 ms it asked for; the upper bound only catches a lost wake-up
    # (QEMU runs in real time, and a loaded machine delays its timer).
    if not re.fullmatch(r"\d+", ms) or not 20 <= int(ms) <= 2000:
        raise harness.Failure("sleeper woke after %r ms, wanted 20" % ms)
