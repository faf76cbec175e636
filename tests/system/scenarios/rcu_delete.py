"""A deleted kernel object is destroyed at once but freed only after an RCU grace
period (one CPU passes three ticks for it)."""
import harness

IMAGE = "test-core-requests.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("kernel test: object D:")
    board.expect(" destroyed\r\n")
    board.expect("kernel test: object put ")
    ticks = board.expect(" ticks after destroy\r\n").decode()
    if not ticks.isdigit() or int(ticks) < 1:
        raise harness.Failure("object put %r ticks after destroy, wanted a grace period" % ticks)
    board.expect("kernel test: object freed\r\n")
    board.expect("kernel test: deletion done\r\n")
