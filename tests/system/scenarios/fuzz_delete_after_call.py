"""Deleting an object right after a call with a timeout: the deletion waits for an
RCU grace period, and a wake-up meant for the call must not end that wait early (the
kernel spun with interrupts off and never saw the grace period end). The fuzzer's
health check alone does this: a round trip, a factory made and deleted."""
import os

import fuzz_check
import fuzz_image


def prepare(image_dir):
    return fuzz_image.pack(image_dir, os.path.join(image_dir, "test-fuzz-health.bin"), "seed=1 ops=0")


def run(board):
    fuzz_check.follow(board, 0, 20)
