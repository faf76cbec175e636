"""The kernel starts the root pager as the first task: its greeting, the kernel info
page's address, the memory it took for its own maps, and the dump of the RAM and I/O
maps built from the kernel info page. The kernel image, the root pager's image and the
boot information are in neither map; the I/O map withholds the interrupt controller,
the console UART and the watchdog, which the kernel drives."""
import harness

IMAGE = "image.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("KALVO: Hello!\r\n")
    board.expect("  KIP @ ")
    kip = board.expect("\r\n")
    if kip != b"80002000":
        raise harness.Failure("KIP at %r" % kip)
    board.expect("  allocated ")
    kib = board.expect("KB for maintenance structures\r\n")
    if not kib.isdigit() or int(kib) < 4:
        raise harness.Failure("maintenance memory %r" % kib)
    board.expect("KALVO: Dump of all resource maps\r\n")
    board.expect("RAM:------------------------\r\n")
    ram = board.expect("IOMEM:----------------------\r\n").split(b"\r\n")[:-1]
    # Free RAM from the end of the kernel image, the root pager's image left out, the
    # boot information the root task's (owner 4).
    if not ram or not all(line.startswith((b"[0:RWX:", b"[4:RWX:")) for line in ram):
        raise harness.Failure("RAM map %r" % ram)
    if not any(line.startswith(b"[4:RWX:") for line in ram):
        raise harness.Failure("no boot information in the RAM map %r" % ram)
    if any(b":80000000;" in line or b":81000000;" in line for line in ram):
        raise harness.Failure("kernel or root pager image in the RAM map %r" % ram)
    board.expect("[0:RW-:0;9fffff]\r\n")
    board.expect("[0:RW-:a08000;201ffff]\r\n")
    board.expect("[0:RW-:2024000;20bbfff]\r\n")
    board.expect("[0:RW-:20c0000;7fffffff]\r\n")
    board.expect("[0:RW-:a0000000;ffffffff]\r\n")
