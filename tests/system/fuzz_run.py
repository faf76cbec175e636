#!/usr/bin/env python3
"""make fuzz: boots the fuzzer for FUZZ_OPS operations (1,000,000 by default) with
FUZZ_SEED (a fresh one by default), shows its progress and fault lines, and ends
with its closing line and the operations per second of wall time.
    fuzz_run.py TARGET_DIR [OPS] [SEED]"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_check  # noqa: E402
import fuzz_image  # noqa: E402
import harness  # noqa: E402


def main():
    target = sys.argv[1]
    ops = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else 1000000
    seed = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else "0x%x" % (random.getrandbits(63) | 1)
    # One image per run: runs side by side must not pack over each other's.
    image = fuzz_image.pack(target, os.path.join(target, "fuzz-run-%d.bin" % os.getpid()),
                            "seed=%s ops=%d" % (seed, ops))
    board = harness.Board(image)
    start = time.monotonic()
    count = [0]

    def progress(line):
        count[0] += 1
        if "quota delta" in line or count[0] % 50 == 0:
            print(line, flush=True)

    try:
        # A stalled run (no progress line for a minute) ends it early.
        fuzz_check.follow(board, ops, 120 + ops / 50, progress=progress)
        ok = True
    except harness.Failure as e:
        print("FAIL %s" % e)
        ok = False
    seconds = time.monotonic() - start
    for line in board.transcript().decode("latin-1").splitlines():
        if line.startswith("fuzz:") and ("FAIL" in line or "replay" in line):
            print(line)
    if not ok:
        log = os.path.join(target, "fuzz-run-%s.log" % seed)
        with open(log, "wb") as f:
            f.write(board.transcript())
        print("---- last console lines (all of them in %s) ----" % log)
        print(harness.show(board.transcript()[-6000:]))
    board.close()
    os.remove(image)
    print("fuzz: seed %s, %.0f s of wall time, %.0f operations per second"
          % (seed, seconds, ops / seconds if seconds else 0))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
