"""The thread library's manager thread, started with the program's first thread, is
named for the kernel debugger after the program: the thread list shows "~thread-test"."""
import telv

IMAGE = "test-pthread-manager.bin"


def run(board):
    board.expect("thread-test: join value: ok\r\n", timeout=30)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("lp")
    board.expect("   id  cpu    name             pr     sp  wait    to state")
    board.expect(" ~thread-test ", timeout=10)
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
