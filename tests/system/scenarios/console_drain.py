"""The normal image, serial escape off: the kernel still drains what is typed into
its key ring (200 characters come back as the ring's echo, in order, between the
lines the running programs print), and the emulator's own way out, Ctrl-a x, still
works after them."""
import harness

IMAGE = "image.bin"
BOARD = {"serial": "mon:stdio"}
TYPED = "0123456789abcdefghij" * 10


def run(board):
    board.expect("IOMEM:")
    board.expect("[0:RW-:a0000000;ffffffff]\r\n")
    for at in range(0, len(TYPED), 20):
        board.send(TYPED[at:at + 20])
    board.expect_scattered(TYPED)
    board.send(b"\x01x")
    board.expect_exit()
    if board.proc.returncode != 0:
        raise harness.Failure("QEMU ended with %d" % board.proc.returncode)
