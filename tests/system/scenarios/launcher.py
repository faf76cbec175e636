"""An init program starts the example application in a task of its own with the
program launch: the runtime comes up there, loads rom/hello from the name space it
was given and the greetings follow while the root task serves on."""
import harness

IMAGE = "test-launcher.bin"


def run(board):
    board.expect("VUM: Starting: rom/launcher \r\n", timeout=30)
    board.expect("launcher: started rom/hello\r\n", timeout=10)
    for _ in range(2):
        board.expect("Hello World!\r\n", timeout=5)
    if b"VUM: is terminating" in board.transcript():
        raise harness.Failure("the root task ended: %r" % board.transcript()[-400:])
