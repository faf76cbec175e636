"""What the kernel debugger shows on the console, for the scenarios that meet it."""

HEADER = "\033[32m    " + "-" * 69 + "\033[m      \r\n"
# The prompts end so; the current thread's name may stand before them.
PROMPT = "telv: \033[m\033[K"
LONG_PROMPT = "telv# \033[m\033[K"


def entered(board, reason, timeout=20.0):
    """Waits for the entry header with CPU 0's reason and the short-mode prompt."""
    board.expect(HEADER, timeout)
    board.expect("    CPU 0 [", timeout)
    board.expect("]: %s\r\n" % reason, timeout)
    board.expect(PROMPT, timeout)


def go(board):
    """Leaves the debugger."""
    board.send("g")
    board.expect("\033[Kg\r\n")
