#!/usr/bin/env python3
"""Boots the benchmark images in QEMU and prints their figures: bench.py [IMAGE]
(IMAGE is the IPC benchmark image; the other benchmark images lie next to it)

With -icount shift=0 the emulated CPU retires one instruction per nanosecond of
virtual time and its cycle counter counts one per instruction, so the figures are
instruction counts and come out the same on every run."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
import harness  # noqa: E402

# Each benchmark image with the figures it prints, in order, and the line it ends
# with. A new benchmark adds one row.
IMAGES = [
    ("bench.bin", [
        "ipc_call_one_way_two_tasks",
        "ipc_reply_one_way_two_tasks",
        "ipc_call_one_way_two_tasks_slow",
        "ipc_roundtrip_same_task",
        "ipc_roundtrip_two_tasks",
        "page_fault_roundtrip",
        "irq_to_user",
    ], "bench done"),
    ("bench-server.bin", ["server_call_roundtrip"], "server bench done"),
    ("bench-vcpu.bin", ["vcpu_upcall_roundtrip", "vgic_inject_to_guest"], "bench done"),
    ("bench-vum.bin", ["ns_query", "ds_map_first_touch"], "vum bench done"),
    ("bench-pthread.bin", ["mutex_lock_unlock", "pthread_create_join"], "pthread bench done"),
    ("bench-rm-fault.bin", ["vum_page_fault", "vum_page_fault_first_touch"], "rm fault bench done"),
    ("bench-init-hello.bin", ["init_start_to_hello"], "init hello bench done"),
    # The IPC benchmark again with IPC logging on: (figure printed, name reported).
    ("bench-ipclog.bin", [("ipc_roundtrip_two_tasks", "ipc_roundtrip_two_tasks_logged")],
     "bench done"),
    ("bench-ipclog-results.bin",
     [("ipc_roundtrip_two_tasks", "ipc_roundtrip_two_tasks_logged_results")], "bench done"),
]


def run_image(image, figures, done):
    board = harness.Board(image, extra_args=("-icount", "shift=0"))
    try:
        for figure in figures:
            name, shown = figure if isinstance(figure, tuple) else (figure, figure)
            board.expect(name + ": ", timeout=60)
            value = board.expect(" instructions\r\n", timeout=5).decode("latin-1")
            if not value.isdigit():
                raise harness.Failure("%s: %r is no count" % (name, value))
            print("%s: %s instructions" % (shown, value), flush=True)
        board.expect(done + "\r\n", timeout=5)
        return True
    except harness.Failure as e:
        print("bench failed: %s" % e, file=sys.stderr)
        print(harness.show(board.transcript()), file=sys.stderr)
        return False
    finally:
        board.close()


def main():
    first = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "target", "bench.bin")
    folder = os.path.dirname(first)
    paths = [first] + [os.path.join(folder, name) for name, _, _ in IMAGES[1:]]
    for path in paths:
        if not os.path.exists(path):
            print("missing image %s (build it with make)" % path, file=sys.stderr)
            return 1
    for path, (_, figures, done) in zip(paths, IMAGES):
        if not run_image(path, figures, done):
            return 1
    print("bench done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
