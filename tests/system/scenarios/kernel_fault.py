"""A data abort in the kernel prints the trap state, and without a debugger the
kernel stops through the panic and the exit prompt."""
IMAGE = "test-fault.bin"


def run(board):
    board.expect("\033[0;32mTavo Microkernel on arm-32\r\n")
    board.expect("EXCEPTION: (25) data abt (kernel) pfa=dead0000, error=9")
    board.expect("R[0]: ")
    board.expect("R[8]: ")
    board.expect("Data around PC at 0xf")
    board.expect("->0xf")
    board.expect("\033[1mPanic: Nested trap handler not yet initialized\033[m\r\n")
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("\r")
    board.expect("\033[1mRebooting...\033[0m\r\n")
    board.expect_exit()
