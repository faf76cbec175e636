"""The kernel runs the boot command as a command string (cut at its first blank);
one the debugger cannot run opens the prompt with the command as reason. Then the
debugger stops with "Wait" at the end of boot, with "abort" after a panic, and with
"_exit" when "k" is typed at the exit prompt, which then asks again."""
import telv

IMAGE = "test-debugger-entries.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    telv.entered(board, "bt")
    telv.go(board)
    telv.entered(board, "Wait")
    telv.go(board)
    board.expect("\033[1mPanic: kernel test: panic after the banner\033[m\r\n")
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
