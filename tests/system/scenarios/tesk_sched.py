"""A program started through a scheduler proxy: the root task's proxy translates the
thread's CPU set and raises its priority, the kernel scheduler runs it, and hello
greets as usual."""

IMAGE = "test-tesk-sched.bin"
LINE = b"\x1b[37mhello   | Hello World!\x1b[0m"


def run(board):
    board.expect(LINE, timeout=30)
    board.expect(LINE, timeout=5)
    board.expect_none(b"could not create process", b"FATAL", b"lua error", b"Could not query scheduler")
