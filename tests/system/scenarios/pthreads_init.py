"""The thread library's test as the init program: the root task starts it through the
runtime, every case passes there as it does in the root task, a thread's stack lies
above a reserved page attached to nothing, caught signals run their handlers (a
fault, also in Thumb code, the interval timer, a blocked alarm), new threads are registered with the
runtime's signal service (they start with their creator's mask; one it has already
is refused and keeps its UTCB), twenty threads at once
get UTCBs from the memory the library adds to the task, and a thread's exit(5) ends
the program (the other threads, one of them allocating without end, stop before the
exit handlers run), whose exit the root task reports."""
import os
import sys

import harness

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pthreads  # noqa: E402  (the cases of the root-task run)

IMAGE = "test-pthreads-init.bin"

# Under the runtime: its signal service delivers faults, the interval timer and a
# signal held back by the mask.
SIGNAL_CASES = [
    "guarded stack",
    "sigill handler resumes",
    "sigsegv handler resumes",
    "sigsegv handler resumes in thumb code",
    "alternate stack frame",
    "setitimer fires 5 times",
    "blocked sigalrm arrives once",
    "registered threads",
    "known thread set up again",
    "threads at once",
    "stack as asked after a smaller one",
]


def run(board):
    board.expect("VUM: Starting: rom/thread-test \r\n", timeout=30)
    board.expect("thread-test: start\r\n")
    for name in pthreads.CASES + SIGNAL_CASES:
        pthreads.check_case(board, name)
    board.expect("thread-test: done\r\n")
    board.expect("thread-test: threads stopped at exit: ", timeout=20)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("threads at exit: %s" % verdict.decode("latin-1"))
    board.expect("VUM: task ", timeout=20)
    board.expect(" exited with 5\r\n")
    if b"still running after exit(5)" in board.transcript():
        raise harness.Failure("the program went on after a thread's exit")
