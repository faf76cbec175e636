"""A kernel loaded 2 MiB above its link address starts: the start-up stub relocates
itself, maps the image from where it was loaded, and hands the root pager the kernel
info page at its real physical address."""
IMAGE = "test-relocated.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    board.expect("KALVO: Hello!\r\n")
    board.expect("  KIP @ 80202000\r\n")
    board.expect("KALVO: Dump of all resource maps\r\n")
    board.expect("IOMEM:")
