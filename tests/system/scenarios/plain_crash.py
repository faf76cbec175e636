"""A program built plainly (-g, no exception-index entries for its own functions)
stores through a null pointer: the backtrace service unwinds it through its DWARF
frame tables alone and names store, crash and main with their source lines; the
service then ends the program with 68, which the launcher reports."""
import os
import re
import subprocess

import harness

IMAGE = "test-plain-crash.bin"
FUNCTIONS = ["store", "crash", "main"]
FRAME = rb"backtrac\| #%d 0x[0-9a-f]{8} = 0x[0-9a-f]+@rom/plain-crash: %s\(\) at \S*tests/user/crash/plain_crash\.c:(\d+)(?:\033\[0m)?\r\n"

# Set by prepare: why the program does not prove the DWARF path, or None.
not_plain = None


def source_lines():
    """The lines of the store, of its call and of main's call in the program's source."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "user", "crash", "plain_crash.c")
    with open(path) as f:
        text = f.read().splitlines()
    return [text.index(s) + 1 for s in ("  *target = value;", "  store(value + 1);", "  crash(41);")]


def exidx_problem(elf):
    """Why the exception-index table of elf would unwind one of FUNCTIONS itself (an
    entry inside them, or a covering entry that is no 'cannot unwind' filler), or None."""
    symbols = subprocess.run(["arm-none-eabi-readelf", "-sW", elf], capture_output=True, text=True, check=True).stdout
    ranges = {}
    for line in symbols.splitlines():
        f = line.split()
        if len(f) == 8 and f[3] == "FUNC" and f[7] in FUNCTIONS:
            start = int(f[1], 16) & ~1
            ranges[f[7]] = (start, start + int(f[2]))
    if sorted(ranges) != sorted(FUNCTIONS):
        return "symbols %r" % ranges
    table = subprocess.run(["arm-none-eabi-readelf", "-u", elf], capture_output=True, text=True, check=True).stdout
    entries = [(int(m.group(1), 16), m.group(2).strip())
               for m in re.finditer(r"^0x([0-9a-f]+) <[^>]*>: (.*)$", table, re.M)]
    if not entries:
        return "no exception-index table"
    for name, (lo, hi) in ranges.items():
        covering = [e for e in entries if e[0] <= lo]
        inside = [e for e in entries if lo < e[0] < hi]
        if inside or not covering or "cantunwind" not in covering[-1][1]:
            return "%s has an exception-index entry: %r" % (name, (covering[-1:] + inside))
    return None


def prepare(image_dir):
    global not_plain
    not_plain = exidx_problem(os.path.join(image_dir, "tests", "user", "plain-crash"))
    return os.path.join(image_dir, IMAGE)


def run(board):
    if not_plain:
        raise harness.Failure("the program does not test the DWARF frame tables: " + not_plain)
    board.expect("launcher: started rom/backtracer\r\n", timeout=30)
    board.expect("plain-crash: storing through a null pointer\r\n", timeout=20)
    board.expect("tavo_itas: FATAL: Binary: 'rom/plain-crash'\r\n", timeout=10)
    out = board.expect("launcher: rom/plain-crash exited with 68\r\n", timeout=30)
    lines = []
    for i, name in enumerate(FUNCTIONS):
        m = re.search(FRAME % (i, name.encode()), out)
        if not m:
            raise harness.Failure("frame %d (%s) missing: %r" % (i, name, out))
        lines.append(int(m.group(1)))
    if lines != source_lines():
        raise harness.Failure("source lines %r, not %r" % (lines, source_lines()))
    if b"plain-crash: still running" in board.transcript():
        raise harness.Failure("the program went on after its fault")
