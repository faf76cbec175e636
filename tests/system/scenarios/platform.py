"""Kernel platform at boot: kernel memory (buddy blocks, a slab cache), GIC, FPU, CPU and timer set-up, a timer tick that
really fires, IPIs to the own CPU, and the kernel info page (descriptors, features, clock routine)."""
import harness

IMAGE = "test-platform.bin"


def run(board):
    board.expect("Hello from Startup::stage2\r\n")
    board.expect("Reserved 42 MiB as kernel memory.\r\n")
    board.expect("GIC: Number of IRQs available at this GIC: 160\r\n")
    board.expect("FPU: Initialize\r\n")
    board.expect("FPU0: Subarch: 2, Part: 30, Rev: 5, Var: 7, Impl: 41\r\n")
    board.expect("ARM generic timer: freq=62500000 interval=62500 cnt=")
    board.expect("\033[1;32mWelcome to the Tavo Microkernel!\r\n")
    board.expect("Cache config: ON\r\n")
    board.expect("CPU0: ID_PFR[01]:  00001131 00011011 ID_[DA]FR0: 02010555 00000000\r\n"
                 "      ID_MMFR[04]: 10101105 40000000 01240000 02102211\r\n")
    board.expect("Calibrating timer loop...\r\n")
    board.expect("Timer calibration done.\r\n")
    # Two IPIs sent to the own CPU arrive through the GIC.
    board.expect("kernel test: CPU00 sent/rcvd: 2/2\r\n")
    board.expect("kernel test: kernel memory works\r\n")
    board.expect("Buddy_alloc [1024,11]\r\n")
    board.expect("KiB out of 43002KiB of Kmem\r\n")
    # Ten ticks, or one more when QEMU's host held the board back while it waited.
    board.expect("kernel test: ")
    ticks = board.expect(" timer ticks in ")
    if ticks not in (b"10", b"11"):
        raise harness.Failure("timer ticks counted: %r" % ticks)
    # RAM, the kernel's own image and kernel memory; the user address space.
    descs = board.expect("kernel test: KIP feature abiver:3\r\n").decode()
    for line in ("KIP desc 80000000-9fffffff Conventional\r\n",
                 "KIP desc 00000000-ffffffff Conventional virtual\r\n",
                 "KIP desc 9d600000-9fffffff Reserved\r\n"):
        if line not in descs:
            raise harness.Failure("missing %r in %r" % (line, descs))
    if "Kernel_tmp" in descs:
        raise AssertionError("Kernel_tmp descriptor left after boot: %r" % descs)
    for feature in ("mapdb", "armv6plus", "arm:hyp", "kip_syscalls", "telv"):
        board.expect("kernel test: KIP feature %s\r\n" % feature)
    board.expect("kernel test: KIP clock agrees (")
