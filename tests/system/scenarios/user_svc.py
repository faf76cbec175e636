"""A user thread in a task of its own enters the kernel with svc #0 on a capability
index beyond its table and gets the IPC error back: the error flag alone in the
result tag and "not existent" (4) in its UTCB's error word; then it calls the
atomic add of the kernel library page at 0xffffe000 and system call 1 (cache
maintenance over its own code), and only then reports done."""
IMAGE = "test-user-svc.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("kernel test: user svc answered: tag=00008000 error=4\r\n")
    # The kernel library page, mapped into every task, works from user mode.
    board.expect("kernel test: user atomic add of -1 to 0 answered ffffffff\r\n")
