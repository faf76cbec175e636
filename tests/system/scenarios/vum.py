"""The root task with boot output and two module files: the boot lines, one ROMFS
and one RWFS line, and the root name space with the two file systems and their
listings."""
import re

import harness

IMAGE = "test-vum-boot.bin"


def run(board):
    board.expect("VUM: Hello world\r\n")
    for line in ("VUM: KIP @0x80002000\r\n", "VUM: UTCB @0x"):
        board.expect(line)
    board.expect("VUM: mbi @0x")
    board.expect("VUM: cmdline: rom/vum --debug=info+warn+boot\r\n")
    board.expect("  ROMFS: [")
    rom = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+000-[0-9a-f]+\] \[C:[0-9a-f]+\] rom/hello\.txt", rom):
        raise harness.Failure("ROMFS line %r" % rom)
    board.expect("   RWFS: [")
    rw = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+000-[0-9a-f]+\] \[C:[0-9a-f]+\] rom/notes\.txt :rw", rw):
        raise harness.Failure("RWFS line %r" % rw)
    board.expect("VUM: dump of root name space:\r\n")
    names = []
    for _ in range(11):
        line = board.expect("\r\n")
        m = re.fullmatch(rb"VUM: ( +)(\S+) -> \[C:[0-9a-f]+\] f=[0-9a-f]+( o=0x[0-9a-f]+)?", line)
        if not m:
            raise harness.Failure("dump line %r" % line)
        names.append((len(m.group(1)) // 2, m.group(2).decode()))
    want = [(1, "icu"), (1, "kalvo"), (1, "kip"), (1, "log"), (1, "mem"), (1, "rom"),
            (2, ".dirinfo"), (2, "hello.txt"), (1, "rwfs"), (2, ".dirinfo"), (2, "notes.txt")]
    if names != want:
        raise harness.Failure("root name space %r" % names)
