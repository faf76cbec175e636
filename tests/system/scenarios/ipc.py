"""The IPC test program as the first task: calls through a thread capability and an
IPC gate, timeouts and invalid capabilities, the order of queued senders, a child
task served by a pager in the program (map, unmap and the fault that follows),
capabilities granted, revoked and deleted, an exception handled and resumed, and a
thread killed for its invalid pager, ex_regs and deletion of a thread that is running
(preempted by the tick), the IPC fast path against the general one (FPU state kept
across it, a cancel of a caller waiting in it). Each case prints "ipc-test: <case>: " and then
"ok" or what it saw instead."""
import harness

IMAGE = "test-ipc.bin"

CASES_BEFORE_KILL = [
    "thread call",
    "fast call",
    "fast call fpu",
    "gate call",
    "zero receive timeout",
    "relative receive timeout",
    "zero send timeout",
    "fast gate call",
    "fast gate call control",
    "fast gate call not taken",
    "empty slot",
    "no phase",
    "unbound thread not started",
    "concurrent calls",
    "sender queue fifo",
    "second reply",
    "exception",
    "child pager",
    "unmap refault",
]
CASES_AFTER_KILL = [
    "cap grant",
    "cap revoke",
    "delete last cap",
    "ex_regs running thread",
    "delete running thread",
    "mutual exception handlers",
    "cancel of a fast call",
    "delete thread with unresolved fault",
    "fault in a deleted task",
]


def expect_case(board, name):
    board.expect("ipc-test: %s: " % name)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))


def expect_invalid_pager(board):
    """The warning names the thread by its debug id, a small number, never by its
    kernel address."""
    board.expect("CPU0: Pager of ")
    name = board.expect(" is invalid (pfa=")
    try:
        small = int(name, 16) < 0x10000
    except ValueError:
        small = False
    if not small:
        raise harness.Failure("invalid-pager warning names the thread %r" % name)


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("ipc-test: start\r\n")
    for name in CASES_BEFORE_KILL:
        expect_case(board, name)
    # The kernel's own word on the thread whose pager slot is empty, and on the one
    # that never had a pager, before the program finds each thread dead.
    expect_invalid_pager(board)
    expect_case(board, "invalid pager")
    expect_case(board, "ex_regs dead thread")
    expect_invalid_pager(board)
    expect_case(board, "no pager")
    for name in CASES_AFTER_KILL:
        before = board.expect("ipc-test: %s: " % name)
        if b"Pager of" in before:
            raise harness.Failure("an invalid-pager warning before %r: %r" % (name, before[-400:]))
        verdict = board.expect("\r\n")
        if verdict != b"ok":
            raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))
    board.expect("ipc-test: done\r\n")
