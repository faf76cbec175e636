"""The init program starts a second init program from Lua in "--exit" mode: the child
greets, runs its two statements and ends with 0, which the parent's wait answers; its
end leaves no thread of it running in its deleted task (the kernel would warn of an
invalid pager)."""
import harness

IMAGE = "test-tesk-child.bin"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    board.expect("tesk    | Tesk says: Hi World!", timeout=15)
    board.expect("tesk    | e1", timeout=10)
    board.expect("tesk    | e2", timeout=10)
    board.expect("tesk-test:child:0\r\n", timeout=15)
    text = board.transcript()
    for bad in (b"lua error", b"FATAL", b"VUM: is terminating", b"Pager of"):
        if bad in text:
            raise harness.Failure("unexpected %r in %r" % (bad, text[-600:]))
