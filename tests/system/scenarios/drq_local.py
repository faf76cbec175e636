"""A deferred request to a thread homed on the sender's CPU runs at once in the
sender's call, also while the target is blocked, and the sender gets its answer."""
IMAGE = "test-core-requests.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("kernel test: drq for target ran at once in sender\r\n")
    board.expect("kernel test: drq answered (reschedule not asked)\r\n")
