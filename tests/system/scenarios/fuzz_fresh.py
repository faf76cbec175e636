"""The fuzzer with a fresh seed: 20,000 operations; the seed is printed so that a
failing run can be replayed with make fuzz FUZZ_SEED=..."""
import os
import random

import fuzz_check
import fuzz_image

OPS = 20000
SEED = random.getrandbits(63) | 1


def prepare(image_dir):
    out = os.path.join(image_dir, "test-fuzz-fresh.bin")
    return fuzz_image.pack(image_dir, out, "seed=0x%x ops=%d" % (SEED, OPS))


def run(board):
    fuzz_check.follow(board, OPS, 100)
