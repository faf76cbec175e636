"""The root task's test build with boot output: the boot lines, the module files, the
root name space, and then the client it starts in a task of its own, which uses name
spaces, dataspaces, allocators and logs and checks every server's answers to bad
requests. Each client case prints "vum-client: <case>: ok" or what it saw."""
import re

import harness

IMAGE = "test-vum.bin"

CASES = ["rom", "name space", "dataspace", "allocator", "log", "servers"]


def expect_line(board, pattern, what):
    line = board.expect("\r\n")
    if not re.fullmatch(pattern, line):
        raise harness.Failure("%s: %r" % (what, line))


def run(board):
    board.expect("VUM: Hello world\r\n")
    board.expect("VUM: KIP @0x80002000\r\n")
    board.expect("VUM: UTCB @0x")
    board.expect("VUM: mbi @0x")
    board.expect("VUM: cmdline: rom/vum --debug=info+warn+boot --init=rom/vum_client\r\n")
    for kind, name in (("  ROMFS", "vum_client"), ("  ROMFS", "hello\\.txt"), ("   RWFS", "notes\\.txt :rw")):
        board.expect(kind + ": [")
        expect_line(board, rb"[0-9a-f]+000-[0-9a-f]+\] \[C:[0-9a-f]+\] rom/" + name.encode(), kind)
    board.expect("VUM: dump of root name space:\r\n")
    names = []
    while True:
        line = board.expect("\r\n")
        m = re.fullmatch(rb"VUM: ( +)(\S+) -> \[C:[0-9a-f]+\] f=[0-9a-f]+( o=0x[0-9a-f]+)?", line)
        if not m:
            if line != b"VUM: Starting: rom/vum_client ":
                raise harness.Failure("after the dump: %r" % line)
            break
        names.append((len(m.group(1)) // 2, m.group(2).decode()))
    top = [n for level, n in names if level == 1]
    for want in ("icu", "kalvo", "kip", "log", "mem", "rom", "rwfs"):
        if want not in top:
            raise harness.Failure("no %r in the root name space %r" % (want, names))
    if (2, "hello.txt") not in names or (2, ".dirinfo") not in names or (2, "notes.txt") not in names:
        raise harness.Failure("boot files %r" % names)

    board.expect("vum-client: start\r\n")
    for name in CASES:
        before = board.expect("vum-client: %s: " % name)
        verdict = board.expect("\r\n")
        if verdict != b"ok":
            raise harness.Failure("case %r: %s" % (name, verdict.decode("latin-1")))
        if name == "dataspace" and before.count(b"VUM: ds access out of bounds: offset=10000 size=10000") != 1:
            raise harness.Failure("out-of-bounds lines: %r" % before)
        if name == "log":
            for text in (b"\033[01;32mclient2 | hi\033[0m\r\n",
                         b"\033[37mA       | abc\033[0m\033[37m\r\nB       | x\033[0m\r\n",
                         b"\033[37mA       : d\033[0m\r\n",
                         b"\033[37mtwelve_c| cut\033[0m\r\n"):
                if text not in before:
                    raise harness.Failure("log output %r missing in %r" % (text, before))
    board.expect("vum-client: done\r\n")
    # The root task serves on: nothing fatal after the client is done.
    try:
        board.expect("VUM: is terminating", timeout=2)
    except harness.Failure:
        return
    raise harness.Failure("the root task terminated")
