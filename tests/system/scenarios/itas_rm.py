"""A program started through the runtime works with the region map the runtime
serves for its task: its faults are answered there, changes in the runtime's window
are refused, the map dumps itself, and an undefined instruction ends the program with
the runtime's fatal report while the root task serves on."""
import harness

IMAGE = "test-itas-rm.bin"
CASES = ("dataspace", "find of the stack", "attach and touch", "detach", "attach as pager refused",
         "attach in the runtime's window refused", "attach into the runtime's area refused",
         "reserved region refused", "detach in the runtime's window refused",
         "area in the runtime's window refused", "freeing the runtime's window refused",
         "searches pass the window by")


def run(board):
    board.expect("VUM: Starting: rom/itas-rm-test ", timeout=30)
    for case in CASES:
        board.expect("itas-rm-test: ", timeout=10)
        line = board.expect("\r\n")
        if line != case.encode() + b": ok":
            raise harness.Failure("case %r: %r" % (case, line))
    board.expect("itas-rm-test: done, 0 failed\r\n", timeout=5)
    board.expect("Region mapping: limits [0-bfffffff]\r\n", timeout=5)
    board.expect(" Area map:\r\n")
    board.expect("  [  affff000-  b10fffff] -> flags=800\r\n")
    board.expect(" Region map:\r\n")
    board.expect("00b0100000-00b013ffff ds=0010@0000000 rwx-P-/0407 0000000: [itas-heap] \r\n")
    board.expect("rw----/0006 0000000: [test] \r\n")
    # The undefined instruction at its end raises SIGILL: reported, and with no backtrace
    # service the task ends with 128 + 4 while the root task serves on.
    board.expect("tavo_itas: FATAL: Fatal signal: Illegal instruction (si_signo=4, si_code=1)\r\n", timeout=5)
    board.expect("tavo_itas: FATAL: Binary: 'rom/itas-rm-test'\r\n")
    board.expect("tavo_itas: FATAL: No backtrace service available!\r\n", timeout=10)
    board.expect(" exited with 132\r\n", timeout=10)
