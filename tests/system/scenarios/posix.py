"""The POSIX calls of a started program, booted as the init program: each case
reports ok, and its exit code reaches the root task."""
import re

import harness

IMAGE = "test-posix.bin"
CASES = ("quoted arguments", "5 KiB argument", "nanosleep(100 ms)", "clock id 2 refused",
         "nanosleep refuses 1e9 ns", "nanosleep refuses no request", "sleep(1)", "time",
         "sched_yield", "attach aligned 2^40", "attach wrapping", "attach of size 0",
         "attach as pager", "attach through read-only", "attach after refusals")


def run(board):
    board.expect("VUM: Starting: rom/posix-test ", timeout=30)
    for case in CASES:
        board.expect("posix-test: ", timeout=10)
        line = board.expect("\r\n")
        if line != case.encode() + b": ok":
            raise harness.Failure("case %r: %r" % (case, line))
    board.expect("posix-test: done, 0 failed\r\n", timeout=5)
    board.expect("VUM: task ", timeout=5)
    tail = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+ exited with 3", tail):
        raise harness.Failure("exit line %r" % tail)
