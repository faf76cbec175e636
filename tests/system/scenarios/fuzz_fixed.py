"""The system-call and root-pager fuzzer with its fixed seed: 20,000 operations on
every kernel object type and the root pager's protocol, with health checks (round
trip, quota back after destroying everything, root pager answers) every 5,000."""
import fuzz_check

IMAGE = "test-fuzz.bin"


def run(board):
    fuzz_check.follow(board, 20000, 100)
