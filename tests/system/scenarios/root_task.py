"""The root-task test program as the root task, with the real root pager: the root
pager's requests (RAM, free blocks, I/O memory, the kernel info page), its own page
faults served and refused, a second gate to the root pager, the console both ways,
an IRQ sender raised by a typed key, semaphores, the scheduler object, and platform
control, which resets the board at the end (QEMU runs with -no-reboot and ends).
Each case prints "root-test: <case>: " and then "ok" or what it saw instead."""
import harness

IMAGE = "test-root-task.bin"

CASES_BEFORE_KEY = [
    "own page faults",
    "refused page fault",
    "map ram",
    "map ram refused",
    "free pages",
    "free page refused",
    "iomem",
    "iomem refused",
    "kip",
    "second gate",
    "gate of another protocol refused",
    "semaphore count",
    "semaphore timeout",
    "semaphore wakes waiter",
    "run thread",
    "run thread refused",
    "idle time",
]
CASES_AFTER_KEY = [
    "key irq",
    "key read",
    "platform control refused",
]
LONG_TEXT = "".join(chr(ord("a") + i % 26) for i in range(300))


def expect_case(board, name):
    board.expect("root-test: %s: " % name)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))


def run(board):
    board.expect("KALVO: Hello!\r\n")
    board.expect("root-test: start\r\n")
    # More than one log message carries it: it must arrive whole and in order.
    board.expect("root-test: long write: ")
    if board.expect("\r\n") != LONG_TEXT.encode():
        raise harness.Failure("the long write arrived changed")
    for name in CASES_BEFORE_KEY:
        expect_case(board, name)
    board.expect("root-test: type a key\r\n")
    board.send("k")
    for name in CASES_AFTER_KEY:
        expect_case(board, name)
    board.expect("root-test: done\r\n")
    board.expect_exit()
