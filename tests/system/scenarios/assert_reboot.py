"""A failed assertion prints its report with file, line, caller and expression,
stops in the debugger with "abort", then 'k' at the exit prompt enters it with
"_exit" and the prompt asks again, and Return resets the board."""
import telv

IMAGE = "test-assert.bin"


def run(board):
    board.expect("\033[0;32mTavo Microkernel on arm-32\r\n")
    board.expect("\r\nAssertion failed at tests/kernel/test_workloads.cc:")
    board.expect(": assertion_holds\r\n")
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
