"""The init program serves its command channel to a client that its script started:
texts run in the channel's own environment (no io, no debug) and answer their first
result; errors, parse failures and binary chunks come back as negative labels with
tesk's message; the read-only gate runs nothing; malformed requests are refused; a
long result is cut to 250 bytes in 63 words; a statement typed on the console runs."""
import harness

IMAGE = "test-tesk-channel.bin"


def run(board):
    board.expect("Tesk says: Hi World!\r\n", timeout=30)
    for line in (
            "cmd-client: sum: 0 '2'",
            "cmd-client: empty: 0 'nil'",
            "cmd-client: sandbox: 0 'arm'",
            "cmd-client: raise: -5 ''",
            "cmd-client: parse: -22 ''",
            "cmd-client: binary: -22 ''",
            "cmd-client: read-only: -1 ''",
            "cmd-client: after read-only: 0 'nil'",
            "cmd-client: operation: -38 ''",
            "cmd-client: no text: -1001 ''",
            "cmd-client: too long: -1001 ''",
            "cmd-client: label: -39 ''",
            "cmd-client: big: 0 250 bytes, 63 words",
            "cmd-client: type a statement"):
        board.expect(line, timeout=15)
    board.send("return 6*7\r")
    board.expect("cmd-client: typed: 0 '42'", timeout=15)
    text = board.transcript()
    # tesk's own line goes straight to the console, the client's through its log.
    if b"lua couldn't execute 'error(\"x\")': [string \"argument\"]:1: x.\r\n" not in text:
        raise harness.Failure("no message of the failed statement in %r" % text[-1500:])
    board.expect_none(b"FATAL", b"VUM: is terminating", b"lua error")
