"""Crash programs of bad input, started by the launcher one after another with the
backtrace service: two threads faulting at once are both reported, in turn, and the
program ends with 68; a frame chain that runs in a ring gives a walk that ends at the
frame limit (or where the loop is found) and the program still ends with 68; a fault
in code of a mapped file that is cut short names the file by its region, without a
function, and ends with 68; the plain crash that follows is still reported down to
main."""
import re

import harness

IMAGE = "test-crash-seq.bin"

FATAL = b"tavo_itas: FATAL: Fatal signal: Segmentation fault (si_signo=11, si_code=2)"
FRAME = rb"backtrac\| #(\d+) 0x[0-9a-f]{8} = 0x[0-9a-f]+@rom/%s: ([^\r\n\033]*)"


def frames(out, prog):
    return [(int(n), text) for n, text in re.findall(FRAME % prog, out)]


def run(board):
    board.expect("launcher: started rom/backtracer\r\n", timeout=30)
    board.expect("two-crash: two threads storing through a null pointer\r\n", timeout=20)
    out = board.expect("launcher: rom/two-crash exited with 68\r\n", timeout=40)
    if out.count(FATAL) != 2 or out.count(b"tavo_itas: FATAL: Binary: 'rom/two-crash'") != 2:
        raise harness.Failure("not both faults reported: %r" % out[-1500:])
    # The reports come one after the other, not mixed.
    first = out.index(FATAL)
    second = out.index(FATAL, first + 1)
    if out.find(b"tavo_itas: FATAL: Stack dump:", first) > second:
        raise harness.Failure("the second report started inside the first: %r" % out[-1500:])
    fs = frames(out, b"two-crash")
    if not fs or fs[0][0] != 0 or b"store" not in fs[0][1]:
        raise harness.Failure("no frames of the faulting thread: %r" % out[-1500:])

    # A program's faults can come before the launcher's line that it started.
    out = board.expect("launcher: rom/cyclic exited with 68\r\n", timeout=60)
    if FATAL not in out:
        raise harness.Failure("the ring's fault was not reported: %r" % out[-1500:])
    fs = frames(out, b"cyclic")
    if [n for n, _ in fs] != list(range(len(fs))) or not 3 <= len(fs) <= 64:
        raise harness.Failure("walk of the ring: %r" % fs)
    for n, text in fs:
        if not text.startswith(b"ring_a()" if n % 2 == 0 else b"ring_b()"):
            raise harness.Failure("frame %d of the ring: %r" % (n, text))

    # The file's header puts its code at file offset 0x100, mapped at the region's start;
    # the store is the second instruction. The service cannot read the file as a program:
    # the frame has the address and the region's name only.
    board.expect("region-crash: calling into rom/truncated\r\n", timeout=20)
    out = board.expect("launcher: rom/region-crash exited with 68\r\n", timeout=40)
    if FATAL not in out or b"tavo_itas: FATAL: Binary: 'rom/region-crash'" not in out:
        raise harness.Failure("the fault in the file was not reported: %r" % out[-1500:])
    fs = frames(out, b"truncated")
    if not fs or fs[0][0] != 0 or fs[0][1] != b"unknown":
        raise harness.Failure("frame 0 in rom/truncated: %r" % out[-1500:])
    if not re.search(rb"backtrac\| #0 0x[0-9a-f]{5}104 = 0x104@rom/truncated: unknown", out):
        raise harness.Failure("frame 0 at the store in rom/truncated: %r" % out[-1500:])

    out = board.expect("launcher: rom/crash exited with 68\r\n", timeout=40)
    names = [t.split(b"(")[0] for _, t in frames(out, b"crash")]
    if names[:3] != [b"store", b"crash", b"main"]:
        raise harness.Failure("frames of the crash after the others: %r" % names)
    text = board.transcript()
    for bad in (b"two-crash: still running", b"cyclic: still running", b"region-crash: still running",
                b"crash: still running"):
        if bad in text:
            raise harness.Failure("%r: a program went on after its fault" % bad)
