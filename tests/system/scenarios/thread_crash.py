"""A fault in a thread the thread library created is reported by the runtime as one of
the program's first thread: the fatal report, the stack dump, no backtrace service, and
the task ends with 128 + 11 instead of going on."""
import harness

IMAGE = "test-thread-crash.bin"


def run(board):
    board.expect("VUM: Starting: rom/thread-crash \r\n", timeout=30)
    board.expect("thread-crash: storing through a null pointer in a thread\r\n", timeout=20)
    board.expect("tavo_itas: FATAL: Fatal signal: Segmentation fault (si_signo=11, si_code=2)\r\n", timeout=20)
    board.expect("tavo_itas: FATAL: Binary: 'rom/thread-crash'\r\n", timeout=10)
    board.expect("tavo_itas: FATAL: Stack dump:\r\n", timeout=10)
    board.expect("tavo_itas: FATAL: No backtrace service available!\r\n", timeout=10)
    board.expect("VUM: task ", timeout=10)
    board.expect(" exited with 139\r\n", timeout=10)
    if b"thread-crash: still running" in board.transcript():
        raise harness.Failure("the program went on after its thread's fault")
