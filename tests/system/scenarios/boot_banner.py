"""The normal kernel boots to its banner; every line ends in CR LF."""
IMAGE = "test-banner.bin"


def run(board):
    board.expect("Hello from Startup::stage2\r\n")
    board.expect("\033[1;32mWelcome to the Tavo Microkernel!\r\n")
    board.expect("\033[0;32mTavo Microkernel on arm-32\r\n")
    board.expect("Rev: unknown compiled with ")
    board.expect(" for i.MX6UL    []\r\n")
    board.expect("Build: #1 ")
    board.expect("\033[0m\r\n")
    board.expect("Calibrating timer loop...\r\n")
    board.expect("Timer calibration done.\r\n")
