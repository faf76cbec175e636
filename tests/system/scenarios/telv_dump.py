"""Trace-buffer dumps: "tbufdumpgzip" writes a uuencoded gzip file that decodes to
the lines "tbufdumptext" prints, and every console keeps its state."""
import binascii
import gzip
import time
import telv

IMAGE = "telv-core.bin"


def entry_lines(text):
    """Entry lines: a blank mark column or "M" and the mark's digit."""
    lines = text.decode("latin-1").replace("\r\n", "\n").split("\n")
    return [l for l in lines if len(l) > 14 and l[13:16] == ".  "
            and (l[:3] == "   " or (l[0] == "M" and l[1].isdigit() and l[2] == " "))]


def run(board):
    board.expect("Timer calibration done.\r\n")
    telv.entered(board, "Wait")
    board.send("Jo")
    board.expect("Connected consoles:\r\n")
    states = board.expect(telv.PROMPT)
    board.send("O" + "j" * 21 + "\r")
    board.expect("[\033[32mON \033[m] Timer IRQs (kernel scheduling) (timer)\033[K\r\n")
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
    board.expect("KALVO: Hello!\r\n")
    time.sleep(0.5)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    # Mark 5 on the newest entry; names shown (the kernel thread's "{KERNEL}").
    board.send("Ts5\t")
    board.expect(" {KERNEL}")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("*")
    board.expect(telv.LONG_PROMPT)

    board.send("tbufdumptext\r")
    text = entry_lines(board.expect(telv.LONG_PROMPT))
    assert len(text) > 3, text
    assert all(" timer: " in l for l in text), text[:3]
    assert [l[:3] for l in text].count("M5 ") == 1, [l[:3] for l in text]
    assert any(" {KERNEL}" in l for l in text), text[:3]

    board.send("tbufdumpgzip\r")
    board.expect("begin 644 telv.gz\r\n")
    body = board.expect("`\r\nend\r\n")
    data = b"".join(binascii.a2b_uu(l) for l in body.split(b"\r\n") if l)
    unpacked = gzip.decompress(data).replace(b"\r\n", b"\n")
    assert entry_lines(unpacked) == text, (entry_lines(unpacked)[:2], text[:2])
    board.expect(telv.LONG_PROMPT)

    board.send("mode\r")
    board.expect(telv.PROMPT)
    # 'D' in the viewer: three entries from the top line, the same lines again.
    board.send("TD")
    board.expect("Count=")
    board.send("3\r")
    board.expect("begin 644 telv.gz\r\n")
    body = board.expect("`\r\nend\r\n")
    data = b"".join(binascii.a2b_uu(l) for l in body.split(b"\r\n") if l)
    unpacked = gzip.decompress(data).replace(b"\r\n", b"\n")
    assert entry_lines(unpacked) == text[:3], (entry_lines(unpacked), text[:3])
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("Jo")
    board.expect("Connected consoles:\r\n")
    assert board.expect(telv.PROMPT) == states
    telv.go(board)
