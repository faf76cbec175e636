"""The kernel enters the debugger with the boot command (cut at its first blank),
then with "Wait" at the end of boot, with "abort" after a panic, and with "_exit"
when "k" is typed at the exit prompt, which then asks again."""
IMAGE = "test-debugger-entries.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("test debugger: entered on CPU 0: bt\r\n")
    board.expect("test debugger: entered on CPU 0: Wait\r\n")
    board.expect("\033[1mPanic: kernel test: panic after the banner\033[m\r\n")
    board.expect("test debugger: entered on CPU 0: abort\r\n")
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("k")
    board.expect("test debugger: entered on CPU 0: _exit\r\n")
    board.expect("\r\nReturn reboots, \"k\" enters Qb kernel debugger...\r\n")
    board.send("\r")
    board.expect("\033[1mRebooting...\033[0m\r\n")
    board.expect_exit()
