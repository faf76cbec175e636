"""A thread's exception that raises no signal (an unknown system call, class 0x11):
the runtime reports it as an error with the program, the pc and the fault address,
then the registers and the stack, and leaves the thread blocked where it stopped; the
program's other thread goes on and ends it."""
import harness

IMAGE = "test-bad-svc.bin"


def run(board):
    board.expect("VUM: Starting: rom/bad-svc \r\n", timeout=30)
    board.expect("bad-svc: system call 99 in a thread\r\n", timeout=10)
    board.expect("tavo_itas: ERROR: rom/bad-svc: Unhandled exception: PC=0x", timeout=10)
    board.expect(" LdrFlgs=0x")
    board.expect("tavo_itas: ERROR: r[ 4] = ")
    board.expect("tavo_itas: ERROR: r[14] = ")
    board.expect("tavo_itas: ERROR: cpsr     = ")
    board.expect("tavo_itas: ERROR: err      = ")
    board.expect("tavo_itas: ERROR: Stack dump:\r\n")
    board.expect("bad-svc: main goes on\r\n", timeout=10)
    board.expect("VUM: task ", timeout=10)
    board.expect(" exited with 3\r\n", timeout=10)
    if b"the call came back" in board.transcript():
        raise harness.Failure("the thread went on after its unhandled exception")
