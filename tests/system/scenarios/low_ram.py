"""With less RAM than the image needs where the loader moves it (0x84000000 and
above), the loader says so before it moves anything, instead of hanging."""
IMAGE = "image.bin"
BOARD = {"memory": "64M"}


def run(board):
    board.expect("boot: not enough RAM: the image needs ")
    board.expect(" MiB from 0x80000000 (up to 0x84")
    board.expect("), the board has 64 MiB there\r\n")
