"""The backtrace service prints the frames of a program that sent it its registers:
one line per frame, innermost first, with the run-time address, the link address in
the program's file and the function; then it ends the program with 68. Requests with
one item, 22 words, a capability local to the service or another opcode are refused
first, and the service goes on."""
import re

import harness

IMAGE = "test-backtrace.bin"

FRAME = re.compile(rb"#(\d+) 0x([0-9a-f]{8}) = 0x([0-9a-f]+)@rom/bt-client: ([^\r\n\033]*)(?:\033\[0m)?\r\n")
CALLS = [b"crash_here(int)", b"level2(int)", b"level1(int)", b"main"]


def run(board):
    board.expect("launcher: started rom/backtracer\r\n", timeout=30)
    # Malformed requests are refused and nothing of them is printed or queued.
    for what, answer in (("one item", -1001), ("22 words", -1001), ("local capability", -22),
                         ("opcode 1", -38)):
        board.expect("bt-client: %s: %d\r\n" % (what, answer), timeout=10)
    board.expect("bt-client: backtrace requested: 0\r\n", timeout=10)
    out = board.expect("bt-client: told to end with 68\r\n", timeout=30)
    if b"#0 " in board.transcript().split(b"bt-client: backtrace requested")[0]:
        raise harness.Failure("a refused request was worked off: %r" % out)
    frames = FRAME.findall(out)
    if len(frames) < len(CALLS) + 1:
        raise harness.Failure("too few frames: %r" % out)
    for i, (number, run_addr, link, text) in enumerate(frames):
        if int(number) != i:
            raise harness.Failure("frame %d numbered %r" % (i, number))
        # The program runs where it was linked.
        if int(run_addr, 16) != int(link, 16):
            raise harness.Failure("frame %d: %r" % (i, frames[i]))
    for i, call in enumerate(CALLS):
        if call not in frames[i][3]:
            raise harness.Failure("frame %d is not %r: %r" % (i, call, frames[i][3]))
    # The start code has line information: file and line follow its name.
    if not re.search(rb"__qb_start\(\) at \S*lib/posix/start\.cc:\d+$", frames[len(CALLS)][3]):
        raise harness.Failure("start frame: %r" % (frames[len(CALLS)][3],))
    board.expect("launcher: rom/bt-client exited with 68\r\n", timeout=10)
    if b"bt-client: not ended" in board.transcript():
        raise harness.Failure("the program went on after its backtrace")
