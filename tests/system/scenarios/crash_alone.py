"""A program that crashes with no backtrace service: the fatal report says so and the
task ends with 128 + 11."""
import harness

IMAGE = "test-crash-alone.bin"


def run(board):
    board.expect("VUM: Starting: rom/crash \r\n", timeout=30)
    board.expect("tavo_itas: FATAL: Fatal signal: Segmentation fault (si_signo=11, si_code=2)\r\n", timeout=20)
    board.expect("tavo_itas: FATAL: Stack dump:\r\n", timeout=10)
    board.expect("tavo_itas: FATAL: No backtrace service available!\r\n", timeout=10)
    board.expect("VUM: task ", timeout=10)
    board.expect(" exited with 139\r\n", timeout=10)
