"""The thread library on the board, as the root task next to the root pager: each case
prints "thread-test: <case>: ok" or what it saw instead. A thread's result reaches its
joiner; handles that name no thread are refused; 1000 joined and 1000 detached threads run one after the other on the task's few
UTCBs, as do 100 detached once they ended; four threads share a counter under a mutex; the mutex kinds answer as theirs; waiters
wake by priority, equals in the order they came;
a timed wait times out on time or wakes on a broadcast; two threads throwing and two
allocating do not disturb each other, nor two printing; a semaphore's timed wait times out; two threads
meeting at a function-local static see it made once; threads are cancelled waiting on a
condition, at a test point, once re-enabled, and asynchronously; the main thread's
pthread_exit ends the program only after the other threads have ended, one of which joins
it and goes on making threads; a thread that ends inside a once-routine leaves the
control to the next caller; thread-local data starts fresh in every new thread."""
import harness

IMAGE = "test-pthreads.bin"

CASES = [
    "join value",
    "bad handles",
    "joined threads",
    "detached threads",
    "detach after the end",
    "mutex",
    "mutex kinds",
    "wake order",
    "timed wait times out",
    "timed wait wakes on broadcast",
    "exceptions",
    "allocations",
    "printing",
    "semaphore",
    "static init",
    "cancellation",
    "exit value past a cancellation",
    "once after an exit",
    "thread locals start fresh",
]


# "printing": two threads print 5000 lines of 40 "x" and of 40 "z" at once.
PRINTED = 40 * 5000


def check_case(board, name):
    """Reads one case's verdict; the output before it must hold every printed character."""
    before = board.expect("thread-test: %s: " % name, timeout=60)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))
    if name == "printing":
        seen = (before.count(b"x"), before.count(b"z"))
        if seen != (PRINTED, PRINTED):
            raise harness.Failure("printing: %d x and %d z of %d each" % (seen[0], seen[1], PRINTED))


def run(board):
    board.expect("KALVO: Hello!\r\n")
    board.expect("thread-test: start\r\n")
    for name in CASES:
        check_case(board, name)
    board.expect("thread-test: done\r\n")
    check_case(board, "main thread joined")
    board.expect("thread-test: main exits after the others: ", timeout=20)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("main thread's exit: %s" % verdict.decode("latin-1"))
