"""A boot command the debugger can run ("Jh30") runs without a prompt and the boot
goes on; the next stop shows its effect. A fault inside a debugger command prints
"Trap in TELV" and the prompt comes back."""
import telv

IMAGE = "test-telv-boot-cmd.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    # The boot command runs silently; the first prompt is the one of the stop at the
    # end of boot, on row 30.
    quiet = board.expect(telv.HEADER)
    assert b"screenheight" not in quiet, quiet
    board.expect("    CPU 0 [")
    board.expect("]: Wait\r\n")
    prompt = "\033[30;1H\033[32mtelv: \033[m\033[K"
    before = board.expect(prompt)
    assert b"telv: " not in before, before
    board.send("Ji")
    board.expect("\r\nScreen dimensions: 80x30 Cols: 9\r\n")
    board.expect(prompt)
    board.send("%")
    board.expect("test module: reading dead0000\r\n")
    board.expect("Trap in TELV: IP:")
    board.expect(" ERR=9")
    board.expect(prompt)
    board.send("*")
    board.expect("\033[30;1H\033[32mtelv# \033[m\033[K")
    board.send("telvfault\r")
    board.expect("Trap in TELV: IP:")
    board.expect("\033[30;1H\033[32mtelv# \033[m\033[K")
    board.send("mode\r")
    board.expect(prompt)
    board.send("Ji")
    board.expect("\r\nScreen dimensions: 80x30 Cols: 9\r\n")
    telv.go(board)
