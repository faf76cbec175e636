"""The user libraries' smoke test as the root task, on the C library, next to the root
pager: each case prints "smoke: <case>: ok" or what it saw instead, and the last one
(the fatal message) ends the program."""
import harness

IMAGE = "test-smoke.bin"

CASES = [
    "printf",
]


def run(board):
    board.expect("KALVO: Hello!\r\n")
    board.expect("smoke: start\r\n")
    for name in CASES:
        board.expect("smoke: %s: " % name)
        verdict = board.expect("\r\n")
        if verdict != b"ok":
            raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))
