"""What every fuzzer run is checked for: the seed first, progress, no fault line, and
the closing line with no kernel faults and no quota left behind."""
import re
import time

import harness

FINAL = re.compile(rb"fuzz: (\d+) operations, (\d+) kernel faults, quota delta (-?\d+)\r?\n")


def follow(board, ops, timeout, stall=60, progress=None):
    """Reads the run to its end (a progress line at least every stall seconds, the
    end within timeout); answers the seed it printed. progress(line) sees each
    progress line."""
    seed_line = board.expect(", %d operations" % ops, 30).split(b"fuzz: seed ")[-1]
    seed = seed_line.decode("latin-1").strip()
    print("fuzz seed %s (replay: make fuzz FUZZ_SEED=%s FUZZ_OPS=%d)" % (seed, seed, ops), flush=True)
    deadline = time.monotonic() + timeout
    text = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise harness.Failure("the run did not end within %d s (seed %s)" % (timeout, seed))
        try:
            chunk = board.expect(" kernel faults", max(1.0, min(stall, left)))
        except harness.Failure:
            raise harness.Failure("no progress for %d s (seed %s)" % (stall, seed))
        rest = board.expect("\n", 10)
        text += chunk + b" kernel faults" + rest + b"\n"
        line = (chunk.rsplit(b"\n", 1)[-1] + b" kernel faults" + rest).decode("latin-1").strip()
        if progress:
            progress(line)
        if b"quota delta" in rest:
            break
    text += board.expect("fuzz: done", 30)
    if b"FAIL" in text or b"no progress" in text:
        raise harness.Failure("the fuzzer reported a fault (seed %s)" % seed)
    m = FINAL.search(text)
    if not m:
        raise harness.Failure("no closing line (seed %s)" % seed)
    done, faults, delta = int(m.group(1)), int(m.group(2)), int(m.group(3))
    if done != ops or faults or delta:
        raise harness.Failure("%d operations, %d kernel faults, quota delta %d (seed %s)"
                              % (done, faults, delta, seed))
    return seed
