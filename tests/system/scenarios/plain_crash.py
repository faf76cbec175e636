"""Programs built plainly (-g, no exception-index entries for their own functions)
store through a null pointer. First a copy whose call-frame instructions no unwinder
can read: the service prints the frames it can reach (store, then crash, from the
common rules alone) and ends it with 68 all the same. Then the program as built: the
service unwinds it through its DWARF frame tables alone and names store, crash and
main with their source lines. Last a program whose middle frame is an assembler
function described by .eh_frame alone: the walk passes through it from store to main;
and a copy of it with a search header whose table the unwinder cannot read, which the
service leaves aside and unwinds the same. The launcher reports 68 for each."""
import os
import re
import subprocess

import harness

IMAGE = "test-plain-crash.bin"
FUNCTIONS = ["store", "crash", "main"]
EH_FUNCTIONS = ["store", "eh_middle", "main"]
FRAME = rb"backtrac\| #%d 0x[0-9a-f]{8} = 0x[0-9a-f]+@rom/%s: %s\(\) at \S*tests/user/crash/%s:(\d+)(?:\033\[0m)?\r\n"

# Set by prepare: why the program does not prove the DWARF path, or None.
not_plain = None


def source_lines(source="plain_crash.c", calls=("  *target = value;", "  store(value + 1);", "  crash(41);")):
    """The lines of the store and of the calls above it in a program's source."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "user", "crash", source)
    with open(path) as f:
        text = f.read().splitlines()
    return [text.index(s) + 1 for s in calls]


def eh_source_lines():
    """The lines of eh-crash's store, of eh_middle's call of it and of main's call."""
    c = source_lines("eh_crash.c", ("  *target = value;", "  eh_middle(41);"))
    return [c[0], source_lines("eh_middle.S", ("\tbl store",))[0], c[1]]


def exidx_problem(elf, functions=FUNCTIONS):
    """Why the exception-index table of elf would unwind one of functions itself (an
    entry inside them, or a covering entry that is no 'cannot unwind' filler), or None."""
    symbols = subprocess.run(["arm-none-eabi-readelf", "-sW", elf], capture_output=True, text=True, check=True).stdout
    ranges = {}
    for line in symbols.splitlines():
        f = line.split()
        if len(f) == 8 and f[3] == "FUNC" and f[7] in functions:
            start = int(f[1], 16) & ~1
            ranges[f[7]] = (start, start + int(f[2]))
    if sorted(ranges) != sorted(functions):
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


def eh_frame_problem(elf):
    """Why eh_middle of elf is not described by .eh_frame alone, or None."""
    frames = subprocess.run(["arm-none-eabi-readelf", "--debug-dump=frames", elf], capture_output=True, text=True,
                            check=True).stdout
    symbols = subprocess.run(["arm-none-eabi-readelf", "-sW", elf], capture_output=True, text=True, check=True).stdout
    start = [int(f[1], 16) for f in (l.split() for l in symbols.splitlines())
             if len(f) == 8 and f[3] == "FUNC" and f[7] == "eh_middle"]
    if len(start) != 1:
        return "no eh_middle symbol"
    sections = re.split(r"^Contents of the (\S+) section:$", frames, flags=re.M)
    covering = [name for name, body in zip(sections[1::2], sections[2::2])
                for lo, hi in re.findall(r" FDE cie=\w+ pc=([0-9a-f]+)\.\.([0-9a-f]+)", body)
                if int(lo, 16) <= start[0] < int(hi, 16)]
    return None if covering == [".eh_frame"] else "eh_middle is described in %r" % covering


def prepare(image_dir):
    global not_plain
    user = os.path.join(image_dir, "tests", "user")
    not_plain = (exidx_problem(os.path.join(user, "plain-crash"))
                 or exidx_problem(os.path.join(user, "eh-crash"), EH_FUNCTIONS)
                 or eh_frame_problem(os.path.join(user, "eh-crash")))
    return os.path.join(image_dir, IMAGE)


def frame_lines(out, program, functions, sources=None):
    """The source lines of the frames #0.. that name functions in turn in out, each in
    its source file (by default all in plain_crash.c)."""
    lines = []
    for i, name in enumerate(functions):
        source = re.escape(sources[i] if sources else "plain_crash.c").encode()
        m = re.search(FRAME % (i, program.encode(), name.encode(), source), out)
        if not m:
            raise harness.Failure("%s: frame %d (%s) missing: %r" % (program, i, name, out))
        lines.append(int(m.group(1)))
    return lines


def crashes(board, program, banner="plain-crash"):
    """The output of program's crash up to the launcher's report of its end."""
    board.expect("%s: storing through a null pointer\r\n" % banner, timeout=20)
    board.expect("tavo_itas: FATAL: Binary: 'rom/%s'\r\n" % program, timeout=10)
    return board.expect("launcher: rom/%s exited with 68\r\n" % program, timeout=30)


def run(board):
    if not_plain:
        raise harness.Failure("the program does not test the DWARF frame tables: " + not_plain)
    board.expect("launcher: started rom/backtracer\r\n", timeout=30)
    out = crashes(board, "garbled-crash")
    if frame_lines(out, "garbled-crash", FUNCTIONS[:2]) != source_lines()[:2]:
        raise harness.Failure("garbled-crash: source lines %r" % frame_lines(out, "garbled-crash", FUNCTIONS[:2]))
    if b"| #2 " in out:
        raise harness.Failure("garbled-crash: a frame past crash was made up: %r" % out)
    out = crashes(board, "plain-crash")
    lines = frame_lines(out, "plain-crash", FUNCTIONS)
    if lines != source_lines():
        raise harness.Failure("source lines %r, not %r" % (lines, source_lines()))
    for program in ("eh-crash", "bad-eh-hdr-crash"):
        out = crashes(board, program, "eh-crash")
        lines = frame_lines(out, program, EH_FUNCTIONS, ["eh_crash.c", "eh_middle.S", "eh_crash.c"])
        if lines != eh_source_lines():
            raise harness.Failure("%s: source lines %r, not %r" % (program, lines, eh_source_lines()))
    if b"still running" in board.transcript():
        raise harness.Failure("a program went on after its fault")
