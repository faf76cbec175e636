"""The init program's start-up on the board: its greeting, a failing statement of the
command line reported and the next one run, the script's loading line and its error,
in "--exit" mode with the backtracer's automatic start switched off."""


IMAGE = "test-tesk.bin"


def run(board):
    board.expect("VUM: Starting: rom/tesk --exit", timeout=30)
    board.expect("Tesk says: Hi World!\r\n", timeout=20)
    board.expect("lua error: 42.\r\n", timeout=10)
    board.expect("Error executing cmdline statement\r\n")
    board.expect("2\r\n")
    board.expect("Tesk: loading file: 'rom/syntax-error.lua'\r\n")
    board.expect("lua error: rom/syntax-error.lua:1: unexpected symbol near '='.\r\n")
    board.expect_none("invalid option", "FATAL", "Error auto starting backtracer")
