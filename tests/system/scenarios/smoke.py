"""The user libraries' smoke test as the root task, on the C library, next to the root
pager: each case prints "smoke: <case>: ok" or what it saw instead. The kernel info
page from the root pager, a sleep timed by its clock, error texts, an exception, the
capability allocator unmapping on the last release, a server thread answering its
protocol, the meta protocol and errors, a request queued for an object that goes, a
timeout of the server loop, and last the fatal message, cut to 244 bytes, after which
the program prints nothing more."""
import harness

IMAGE = "test-smoke.bin"

CASES = [
    "printf",
    "kip",
    "sleep",
    "error texts",
    "throw",
    "cap alloc",
    "server",
    "meta",
    "server errors",
    "unregistered",
    "timeout",
]
FATAL = "".join(chr(ord("a") + i % 26) for i in range(300))


def expect_case(board, name):
    board.expect("smoke: %s: " % name)
    verdict = board.expect("\r\n")
    if verdict != b"ok":
        raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))


def run(board):
    board.expect("KALVO: Hello!\r\n")
    board.expect("smoke: start\r\n")
    # Line-buffered: the printf line comes whole, after the direct write in between.
    board.expect("smoke: written directly\r\n")
    for name in CASES[:3]:
        expect_case(board, name)
    board.expect("smoke: error texts: No such object found, Void capability invoked, "
                 "bad, unknown runtime error, (NULL)\r\n")
    for name in CASES[3:8]:
        if name == "meta":
            board.expect("smoke: meta name: N5Smoke5IfaceE 15\r\n")
        expect_case(board, name)
    for name in CASES[8:]:
        expect_case(board, name)
    board.expect("smoke: fatal: " + FATAL[:244])
    try:
        rest = board.expect("smoke:", timeout=2)
        raise harness.Failure("output after the fatal message: %r" % rest)
    except harness.Failure as e:
        if "output after" in str(e):
            raise
    transcript = board.transcript()
    if transcript.count(("smoke: fatal: " + FATAL[:244]).encode()) != 1:
        raise harness.Failure("the fatal message did not arrive exactly once")
    if ("smoke: fatal: " + FATAL[:245]).encode() in transcript:
        raise harness.Failure("the fatal message was not cut at 244 bytes")
