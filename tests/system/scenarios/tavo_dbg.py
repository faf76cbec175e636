"""With --tavo-dbg naming the runtime's own messages, the runtime says where it is
in the start of the application: the regions, the binary it loads, and the server
loop; the application greets as always."""
import harness

IMAGE = "test-hello.bin"


def run(board):
    board.expect("VUM: Starting: rom/hello \r\n", timeout=30)
    board.expect("tavo_itas: adding regions from remote region mapper\r\n")
    board.expect("tavo_itas: load binary 'rom/hello'\r\n")
    seen = set()
    while len(seen) < 2:
        line = board.expect("\r\n", timeout=5)
        if line in (b"tavo_itas: Start server loop", b"Hello World!"):
            seen.add(line)
        else:
            raise harness.Failure("after the load: %r" % line)
