"""Objects made, handed to child tasks (maps, unmaps, capability information,
kernel-user memory) and deleted in a loop, with a health check every 500
operations: a fixed seed with only those operations."""
import os

import fuzz_check
import fuzz_image


def prepare(image_dir):
    out = os.path.join(image_dir, "test-fuzz-create-delete.bin")
    return fuzz_image.pack(image_dir, out, "seed=7 ops=10000 health=500 kinds=0x812")


def run(board):
    fuzz_check.follow(board, 10000, 60)
