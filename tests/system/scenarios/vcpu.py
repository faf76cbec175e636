"""The vCPU test program as the root task, with the real root pager: an extended
vCPU's state area as the kernel lays it out, the size checks of the state (an
extended vCPU's is never checked smaller), guest kernel mode refused for threads
whose guest registers are not switched, vCPU resume not offered, and the virtual
GIC CPU interface mapped, and a virtual interrupt for a vCPU off its guest waits
and raises the vCPU's notification IRQ. Then a monitor runs a guest, which takes
its timer and device interrupts through the virtual GIC, and messages to the vCPU
(from a second thread and an IRQ sender) enter the monitor or wait for its resume.
Each case prints "vcpu-test: <case>: " and then "ok" or what it saw instead."""
import harness

IMAGE = "test-vcpu.bin"

CASES = [
    "guest kernel mode refused",
    "extended vcpu",
    "state size",
    "extended state not shrunk",
    "resume refused",
    "gicv map",
    "virtual interrupt off the guest",
]


def run(board):
    board.expect("KALVO: Hello!\r\n")
    board.expect("vcpu-test: start\r\n")
    for name in CASES:
        board.expect("vcpu-test: %s: " % name)
        verdict = board.expect("\r\n")
        if verdict != b"ok":
            raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))
    board.expect("vcpu-test: monitor set-up: ok\r\n")
    board.expect("vcpu-test: hostile resume refused: ok\r\n")
    board.expect("vcpu-test: guest started\r\n")
    board.expect("vcpu-test: vtimer upcall err=f4")
    board.expect("vcpu-test: vtimer upcall: ok\r\n")
    for n in (1, 2, 3):
        board.expect("vcpu-test: guest tick %d\r\n" % n)
    board.expect("vcpu-test: guest ticks done\r\n")
    # Five IRQ senders for four list registers: taken in priority order.
    board.expect("vcpu-test: guest irqs 44 41 43 42 40\r\n")
    board.expect("vcpu-test: irq senders through the virtual gic: ok\r\n")
    # A second thread's message while the guest runs with the vCPU's interrupts
    # on is an upcall; one while they are off waits and the next resume takes it.
    board.expect("vcpu-test: ipc upcall while the guest runs: ok\r\n")
    board.expect("vcpu-test: irq sender upcall while the guest runs: ok\r\n")
    board.expect("vcpu-test: ipc waits while interrupts are off: ok\r\n")
    board.expect("vcpu-test: pending ipc taken on resume: ok\r\n")
    board.expect("vcpu-test: guest fault pfa=60000000 pc=")
    board.expect("vcpu-test: guest went on after the fault\r\n")
    board.expect("vcpu-test: sender answered: ok\r\n")
    board.expect("vcpu-test: done\r\n")
