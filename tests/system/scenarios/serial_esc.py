"""With the serial escape on, the UART's receive interrupt delivers typed keys, and
the ESC key enters the debugger with the reason "IRQ ENTRY"."""
import time
import telv

IMAGE = "test-serial-esc.bin"


def run(board):
    board.expect("SERIAL ESC: allocated IRQ 58 for serial uart\r\n")
    board.expect("Not using serial hack in slow timer handler.\r\n")
    board.expect("Timer calibration done.\r\n")
    board.send("ab")
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    telv.go(board)
    # Keys typed while the debugger is still leaving are drained with its input.
    time.sleep(1)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
