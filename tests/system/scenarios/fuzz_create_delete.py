"""Objects made, handed to child tasks and deleted in a loop: the idle thread, switched
to by a deletion's wait with interrupts off, once kept them off for good and the
board stopped. A fixed seed with only those operations."""
import os

import fuzz_check
import fuzz_image


def prepare(image_dir):
    out = os.path.join(image_dir, "test-fuzz-create-delete.bin")
    return fuzz_image.pack(image_dir, out, "seed=1 ops=3000 kinds=0x812")


def run(board):
    fuzz_check.follow(board, 3000, 60)
