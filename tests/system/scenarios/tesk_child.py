"""The init program starts more init programs from Lua and waits for each. One in
"--wait-and-exit" mode runs rom/child.lua with its arguments as `arg`, starts a program
that ends with 3 and three starts that are refused, and ends with 0 once the program
has ended (a refused start leaves nothing live). One in "--exit" mode runs its two
statements, then a script whose error is one of ours, reported by its text, and ends
with 0. Their ends leave no thread of theirs running in their deleted tasks (the
kernel would warn of an invalid pager)."""

IMAGE = "test-tesk-child.bin"
CHILD = "tesk    | "


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    for line in (
            "Tesk says: Hi World!",
            "Tesk: loading file: 'rom/child.lua'",
            "child-arg: rom/child.lua a b nil",
            "child-refused: false Could not resolve: 'rom/nosuch'",
            "child-refused: false tesk.lua:276: error: capability expected 'log'",
            "child-refused: false tesk.lua:276: could not create process: Invalid protocol",
            "child-exit3: 3"):
        board.expect(CHILD + line, timeout=15)
    board.expect("tesk-test:child:0\r\n", timeout=15)
    for line in (
            "Tesk says: Hi World!", "e1", "e2", "Tesk: loading file: 'rom/table-error.lua'",
            "lua error: rom/table-error.lua:1: runtime error No such device (-19)."):
        board.expect(CHILD + line, timeout=15)
    board.expect("tesk-test:child2:0\r\n", timeout=15)
    board.expect_none(b"FATAL", b"VUM: is terminating", b"Pager of")
