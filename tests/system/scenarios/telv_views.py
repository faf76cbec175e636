"""The debugger object from a user program, the root task next to the root pager: its
requests answer as they should (each case "telv_test: <case>: ok"), a read-only copy
of the capability prints but cannot stop the system, a text enters the debugger with
the text as the reason, and after 'g' the program goes on ticking."""
import telv

IMAGE = "telv-views.bin"

CASES = ["image", "id", "only an item", "group 4", "label 0", "memory item",
         "index 0x40000", "empty slot", "tbuf text"]


def run(board):
    board.expect("telv_test: start\r\n")
    for case in CASES:
        board.expect("telv_test: %s: ok\r\n" % case)
    board.expect("telv_test: printed read-only\r\n")
    board.expect("telv_test: read-only: ok\r\n")
    telv.entered(board, 'user "hello"')
    telv.go(board)
    board.expect("telv_test: enter: ok\r\n")
    board.expect("telv_test: tick 1\r\n")

    # The record of 30 characters shows its first 23 in the trace buffer.
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("T")
    board.expect('"telv_test-record-thirty" @ ')
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
    board.expect("telv_test: tick ")
