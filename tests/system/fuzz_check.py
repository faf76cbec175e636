"""What every fuzzer run is checked for: the seed first, progress, no fault line, and
the closing line with no kernel faults and no quota left behind."""
import re

import harness

FINAL = re.compile(rb"fuzz: (\d+) operations, (\d+) kernel faults, quota delta (-?\d+)\r?\n")


def follow(board, ops, timeout):
    """Reads the run to its end; answers the seed it printed."""
    seed_line = board.expect(", %d operations" % ops, 30).split(b"fuzz: seed ")[-1]
    seed = seed_line.decode("latin-1").strip()
    print("fuzz seed %s (replay: make fuzz FUZZ_SEED=%s FUZZ_OPS=%d)" % (seed, seed, ops))
    text = board.expect("fuzz: done", timeout)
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
