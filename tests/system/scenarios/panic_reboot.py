"""A panic after the banner reports in bold, stops in the debugger with "abort",
asks at the exit prompt, and Return resets the board through the watchdog (QEMU
runs with -no-reboot and ends)."""
import telv

IMAGE = "test-panic.bin"


def run(board):
    board.expect("\033[0;32mTavo Microkernel on arm-32\r\n")
    board.expect("\033[1mPanic: kernel test: panic after the banner\033[m\r\n")
    telv.entered(board, "abort")
    telv.go(board)
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("\r")
    board.expect("\033[1mRebooting...\033[0m\r\n")
    board.expect_exit()
