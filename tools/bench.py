#!/usr/bin/env python3
"""Boots the IPC benchmark image in QEMU and prints its figures: bench.py [IMAGE]
Then the server framework's benchmark image beside it (bench-server.bin), when built.

With -icount shift=0 the emulated CPU retires one instruction per nanosecond of
virtual time and its cycle counter counts one per instruction, so the figures are
instruction counts and come out the same on every run."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
import harness  # noqa: E402

FIGURES = [
    "ipc_call_one_way_two_tasks",
    "ipc_reply_one_way_two_tasks",
    "ipc_roundtrip_same_task",
    "ipc_roundtrip_two_tasks",
    "page_fault_roundtrip",
    "irq_to_user",
]
SERVER_FIGURES = [
    "server_call_roundtrip",
]
VUM_FIGURES = [
    "ns_query",
    "ds_map_first_touch",
]


def main():
    image = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "target", "bench.bin")
    if not os.path.exists(image):
        print("missing image %s (build it with make)" % image, file=sys.stderr)
        return 1
    rc = run_image(image, FIGURES, "bench done")
    server_image = os.path.join(os.path.dirname(image), "bench-server.bin")
    if rc == 0 and os.path.exists(server_image):
        rc = run_image(server_image, SERVER_FIGURES, "server bench done")
    vum_image = os.path.join(os.path.dirname(image), "bench-vum.bin")
    if rc == 0 and os.path.exists(vum_image):
        rc = run_image(vum_image, VUM_FIGURES, "vum bench done")
    return rc


def run_image(image, figures, done):
    board = harness.Board(image, extra_args=("-icount", "shift=0"))
    try:
        for name in figures:
            board.expect(name + ": ", timeout=60)
            value = board.expect(" instructions\r\n", timeout=5).decode("latin-1")
            if not value.isdigit():
                raise harness.Failure("%s: %r is no count" % (name, value))
            print("%s: %s instructions" % (name, value), flush=True)
        board.expect(done + "\r\n", timeout=5)
        print(done)
        return 0
    except harness.Failure as e:
        print("bench failed: %s" % e, file=sys.stderr)
        print(harness.show(board.transcript()), file=sys.stderr)
        return 1
    finally:
        board.close()


if __name__ == "__main__":
    sys.exit(main())
