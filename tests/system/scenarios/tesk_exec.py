"""A program started from Lua: a failing command-line statement is reported and the
next one starts hello through the default loader; the script that follows does not
compile and is reported; hello greets in its log colour, again after its sleep, while
the init program serves on."""
import harness

IMAGE = "test-tesk-exec.bin"
LINE = b"\x1b[37mhello   | Hello World!\x1b[0m"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    board.expect("lua error: [string \"error('boom')\"]:1: boom.\r\n", timeout=10)
    board.expect("Error executing cmdline statement\r\n")
    # The script's error and hello's first line race each other to the console.
    board.expect(LINE, timeout=10)
    board.expect(LINE, timeout=5)
    text = board.transcript()
    if b"lua error: rom/syntax-error.lua:1: unexpected symbol near '='.\r\n" not in text:
        raise harness.Failure("no error of the script in %r" % text[-600:])
    board.expect_none(b"could not create process", b"FATAL", b"VUM: is terminating")
