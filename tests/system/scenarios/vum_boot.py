"""The normal boot: after the root pager's dump the root task takes the free memory,
builds its page array and the two boot file systems with the runtime, the init
program, the backtrace service, the example application and the init script, and
starts the init program with the script."""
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
    board.expect("VUM: cmdline: rom/vum rom/init.lua\r\n")
    board.expect("VUM: rom name space cap -> [C:")
    board.expect("]\r\nVUM: rwfs name space cap -> [C:")
    tail = board.expect("]\r\n")
    if not re.fullmatch(rb"[0-9a-f]+", tail):
        raise harness.Failure("rwfs capability %r" % tail)
    # The runtime, the init program, the backtrace service, the example application and
    # the init script, then the init program's start.
    for name in ("tavo", "tesk", "backtracer", "hello", "init.lua"):
        board.expect("  ROMFS: [")
        line = board.expect("\r\n")
        if not re.fullmatch(rb"[0-9a-f]+000-[0-9a-f]+\] \[C:[0-9a-f]+\] rom/" + name.encode(), line):
            raise harness.Failure("module line %r" % line)
    board.expect("VUM: Starting: rom/tesk rom/init.lua\r\n")
