"""A low-priority switch-lock owner preempted by a higher-priority thread that wants
the lock: the high thread lends the owner its time, the owner finishes on it, and the
release switches straight back to the high thread."""
IMAGE = "test-core-requests.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("kernel test: low holds the lock\r\n")
    board.expect("kernel test: high wants the lock\r\n")
    board.expect("kernel test: low finishes under the lock, on the helper's time\r\n")
    board.expect("kernel test: high got the lock (0)\r\n")
    board.expect("kernel test: low after the release\r\n")
