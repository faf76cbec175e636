"""The normal boot: after the root pager's dump the root task takes the free memory,
builds its page array and the two boot file systems, and then serves without a
fatal message."""
import re

import harness

IMAGE = "image.bin"


def run(board):
    board.expect("KALVO: Dump of all resource maps\r\n")
    board.expect("VUM: Hello world\r\n")
    board.expect("VUM: found ")
    kib = board.expect(" KByte free memory\r\n")
    if not kib.isdigit() or int(kib) < 100000:
        raise harness.Failure("free memory %r KByte" % kib)
    board.expect("VUM: found RAM from ")
    ram = board.expect("\r\n")
    if not re.fullmatch(rb"8[0-9a-f]{7} to [89a-f][0-9a-f]{7}", ram):
        raise harness.Failure("RAM range %r" % ram)
    board.expect("VUM: allocated ")
    array = board.expect("\r\n")
    if not re.fullmatch(rb"\d+ KByte for the page array @0x8[0-9a-f]{7}", array):
        raise harness.Failure("page array %r" % array)
    board.expect("VUM: virtual user address space [0-ffffffff]\r\n")
    board.expect("VUM: cmdline: rom/vum\r\n")
    board.expect("VUM: rom name space cap -> [C:")
    board.expect("]\r\nVUM: rwfs name space cap -> [C:")
    tail = board.expect("]\r\n")
    if not re.fullmatch(rb"[0-9a-f]+", tail):
        raise harness.Failure("rwfs capability %r" % tail)
    # Nothing further: no module files, and a root task that serves quietly.
    try:
        board.expect("VUM", timeout=3)
    except harness.Failure:
        return
    raise harness.Failure("unexpected output after start-up: %r" % board.transcript()[-400:])
