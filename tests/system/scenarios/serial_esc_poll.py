"""With the serial escape asked for but no UART interrupt, the timer tick polls the
console, and the ESC key enters the debugger with the reason "SERIAL_ESC"."""
import telv

IMAGE = "test-serial-esc-poll.bin"


def run(board):
    board.expect("SERIAL ESC: not supported\r\n")
    board.expect("SERIAL ESC: No IRQ for specified uart port.\r\n")
    board.expect("Using serial hack in slow timer handler.\r\n")
    board.expect("Timer calibration done.\r\n")
    board.send("\033")
    telv.entered(board, "SERIAL_ESC")
