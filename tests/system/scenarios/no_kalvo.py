"""Without a root pager the kernel warns and starts no user task, not even the root
task of the image; it idles on."""
import time

import harness

IMAGE = "test-no-kalvo.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("\r\n\033[31mKERNEL\033[m: Warning: No kalvo! Check your setup.\r\n")
    time.sleep(2)
    if board.proc.poll() is not None:
        raise harness.Failure("QEMU ended: the kernel did not idle")
    if b"root-test" in board.transcript():
        raise harness.Failure("the root task ran without a root pager")
