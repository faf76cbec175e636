"""raise, signal() and abort under the runtime's signal service, in programs the
launcher starts one after another: raise runs a handler installed with signal() with
the C library's number and the signal blocked, refuses bad numbers and a signal the
thread blocks, runs a reset handler once; a null store reaches a handler installed
with signal(); abort runs the SIGABRT handler once and still ends the program with 127
and its line, as it does with a handler that aborts again and without a handler;
raise(SIGTERM) without a handler ends the program silently with 143, raise(SIGSEGV)
with a line and 139."""
import harness

IMAGE = "test-abort.bin"

CASES = [
    "raise runs the signal() handler",
    "bad signals refused, reset handler runs once",
    "blocked signal refused",
    "null store reaches the signal() handler",
]


def check_case(board, name):
    board.expect("abort-test: %s: " % name, timeout=20)
    verdict = board.expect("\r\n", timeout=5)
    if verdict != b"ok":
        raise harness.Failure("%s: %s" % (name, verdict.decode("latin-1")))


def aborted(board):
    board.expect("abort: program aborted\r\n", timeout=10)
    board.expect("launcher: rom/abort-test exited with 127\r\n", timeout=10)


def run(board):
    board.expect("VUM: Starting: rom/launcher ", timeout=30)
    board.expect("abort-test: start signals\r\n", timeout=20)
    for name in CASES:
        check_case(board, name)
    board.expect("abort-test: SIGABRT handler ran (1)\r\n", timeout=10)
    aborted(board)
    # A handler that aborts again: the second abort goes on to the end.
    board.expect("abort-test: start nested\r\n", timeout=20)
    board.expect("abort-test: SIGABRT handler ran (1)\r\n", timeout=10)
    aborted(board)
    board.expect("abort-test: start plain\r\n", timeout=20)
    aborted(board)
    board.expect("abort-test: start term\r\n", timeout=20)
    board.expect("launcher: rom/abort-test exited with 143\r\n", timeout=10)
    board.expect("abort-test: start segv\r\n", timeout=20)
    board.expect("raise: fatal signal: Segmentation fault\r\n", timeout=10)
    board.expect("launcher: rom/abort-test exited with 139\r\n", timeout=10)
    transcript = board.transcript()
    for line, times in ((b"SIGABRT handler ran (1)\r\n", 2), (b"abort: program aborted\r\n", 3)):
        if transcript.count(line) != times:
            raise harness.Failure("%r seen %d times" % (line, transcript.count(line)))
    if b"still running after raise" in transcript:
        raise harness.Failure("raise of a signal that ends the program returned")
    if transcript.count(b"raise: fatal signal") != 1:
        raise harness.Failure("raise(SIGTERM) is not silent")
