"""Without the runtime the root task cannot start its init program: its fatal
message names rom/tavo."""
IMAGE = "test-no-tavo.bin"


def run(board):
    board.expect("VUM: Starting: rom/hello \r\n", timeout=30)
    board.expect("FATAL exception in VUM:\r\n")
    board.expect("Exception: No such object found: rom/tavo\r\n")
