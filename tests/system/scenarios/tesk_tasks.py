"""Programs started from Lua statements: a program ending with 3 calls its exit
handler with 3 and its wait answers 3, a second wait nothing; hello killed answers
"killed", its handler gets nil and its greetings stop; starts the start environment
does not allow are caught by pcall with the reason: a name-space path that does not
resolve, a log that is no capability, a capability name of 17 characters and a
scheduler of the wrong kind."""
import time

import harness

IMAGE = "test-tesk-tasks.bin"
HELLO = b"hello   | Hello World!"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    for line in (
            "tesk-test:handler:3\r\n", "tesk-test:wait:3\r\n", "tesk-test:wait2:nil\r\n",
            "tesk-test:khandler:nil\r\n", "tesk-test:kill:killed\r\n",
            "tesk-test:nosuch:Could not resolve: 'rom/nosuch'\r\n",
            "error: capability expected 'log'\r\n",
            "Capability name 'abcdefghijklmnopq' too long\r\n",
            "could not create process: Invalid protocol"):
        board.expect(line, timeout=10)
    time.sleep(2.5)
    text = board.transcript()
    after_kill = text[text.find(b"tesk-test:kill:killed"):]
    if HELLO in after_kill:
        raise harness.Failure("hello greets after the kill: %r" % after_kill[-400:])
    board.expect_none(b"FATAL", b"VUM: is terminating", b"Pager of")
