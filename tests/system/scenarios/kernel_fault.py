"""A data abort in the kernel enters the debugger; leaving it does not retry the
faulting access: the kernel prints the trap state, enters once more with "In-kernel
fault", then halts through the panic, the debugger's "abort" stop and the exit
prompt, where "k" enters the debugger with "_exit"."""
import telv

IMAGE = "test-fault.bin"


def run(board):
    board.expect("\033[0;32mTavo Microkernel on arm-32\r\n")
    telv.entered(board, "ENTRY")
    telv.go(board)
    board.expect("EXCEPTION: (25) data abt (kernel) pfa=dead0000, error=9")
    board.expect("R[0]: ")
    board.expect("Data around PC at 0xf")
    telv.entered(board, "In-kernel fault")
    telv.go(board)
    board.expect("Unhandled in-kernel fault -- halting!\r\n")
    board.expect("\033[1mPanic: in-kernel fault\033[m\r\n")
    telv.entered(board, "abort")
    telv.go(board)
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("k")
    telv.entered(board, "_exit")
    telv.go(board)
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("\r")
    board.expect("\033[1mRebooting...\033[0m\r\n")
    board.expect_exit()
