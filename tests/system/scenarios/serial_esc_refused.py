"""With the serial escape asked for on a UART interrupt the interrupt controller
refuses, the kernel says so, and the timer tick polls the console instead: the ESC
key still enters the debugger."""
import telv

IMAGE = "test-serial-esc-refused.bin"


def run(board):
    board.expect("SERIAL ESC: could not allocate IRQ 1000 for serial uart\r\n")
    board.expect("SERIAL ESC: No IRQ for specified uart port.\r\n")
    board.expect("Using serial hack in slow timer handler.\r\n")
    board.expect("Timer calibration done.\r\n")
    board.send("\033")
    telv.entered(board, "SERIAL_ESC")
