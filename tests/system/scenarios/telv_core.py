"""The kernel debugger's core on the serial console: the entry header, short and
long command mode with completion, help, the options command, the console buffer,
and keys that ask for too much."""
import time
import telv

IMAGE = "telv-core.bin"


def prompt(board):
    board.expect(telv.PROMPT)


def screen(board, text):
    board.send("Ji")
    board.expect("\r\nScreen dimensions: %s Cols: " % text)
    prompt(board)


def run(board):
    board.expect("Timer calibration done.\r\n")
    telv.entered(board, "Wait")

    board.send("x")
    board.expect("\033[Kx -- unknown command\r\n")
    prompt(board)

    board.send("h")
    board.expect("\033[1m[GENERAL]\033[0m general debugger commands\r\n")
    board.expect("  g                        leave kernel debugger\r\n")
    board.expect("  Jo                       list attached consoles\r\n")
    board.expect("\033[1m[INFO]\033[0m information about kernel state\r\n")
    board.expect("--- CR: line, SPACE: page, ESC: abort ---")
    board.send("\033")
    board.expect("\r\033[K\r\n")
    prompt(board)

    # Long mode: unknown names, completion, the options command by its long name.
    board.send("*")
    board.expect("toggle mode: now in long command mode (use 'mode' to switch back)\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("foo\r")
    board.expect("unknown command: 'foo'\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("consoleb\t")
    board.expect("\033[Kbuffer ")
    board.send("\x7f" * 14 + "options i\r")
    board.expect("Screen dimensions: 80x25 Cols: 9\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("x" * 300 + "\r")                   # a line keeps 255 characters
    board.expect("unknown command: '" + "x" * 255 + "'\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("mode\r")
    board.expect("toggle mode: now in short command mode (use '*' to switch back)\r\n")
    prompt(board)

    board.send("Jo")
    board.expect("Connected consoles:\r\n")
    board.expect("  Push \r\n")
    board.expect("  Uart \r\n")
    board.expect("  Buffer \r\n")
    prompt(board)

    # Sizes: the default width can be set again; out-of-range values change nothing.
    board.send("Jw100\r")
    board.expect(" screenwidth=100")
    prompt(board)
    screen(board, "100x25")
    board.send("Jw80\r")
    prompt(board)
    screen(board, "80x25")
    board.send("Jh123456789012\r")
    prompt(board)
    screen(board, "80x25")

    # Detection: the terminal's answer to the second question is the size; an
    # answer out of range is refused.
    board.send("JS")
    board.expect("\033[6n")
    board.send("\033[12;7R")
    board.expect("\033[1;500r\033[500;500H\033[6n")
    board.send("\033[30;90R")
    board.expect("\033[1;30r\033[12;7H")
    board.expect("\033[30;1H\033[32mtelv: \033[m\033[K")
    board.send("Jw80\r")
    board.expect("\033[30;1H\033[32mtelv: \033[m\033[K")
    board.send("Jh25\r")
    prompt(board)
    screen(board, "80x25")
    board.send("JS")
    board.expect("\033[6n")
    board.send("\033[25;80R")
    board.expect("\033[6n")
    board.send("\033[3;5R")
    prompt(board)
    screen(board, "80x25")

    board.send("JcR")
    board.expect(" promptcolor=R")
    board.expect("\033[25;1H\033[31;1mtelv: \033[m\033[K")
    board.send("Jcx")
    board.expect(" - color expected (nNrRgGbByYmMcCwW)!")
    board.send("JcG")
    board.expect("\033[25;1H\033[32;1mtelv: \033[m\033[K")
    board.send("Jcg")
    prompt(board)

    # The console buffer: the last lines, and a search with the hits highlighted.
    board.send("B3\r")
    board.expect("Calibrating timer loop...\r\nTimer calibration done.\r\n")
    prompt(board)
    board.send("B/calibration\r")
    board.expect("Timer \033[33;1mcalibration\033[m done.\r\n")
    prompt(board)
    board.send("B/" + "y" * 40 + "\r")             # 29 characters are kept, nothing matches
    prompt(board)

    # Kernel objects: an address in none, and the object list with its modes.
    board.send("K00000000")
    board.expect("\033[KK00000000\r\nNot a kobj.\r\n")
    prompt(board)
    board.send("Q")
    board.expect("[Objects]\033[K\r\n")
    board.expect(" [\033[31mTask\033[m] {KERNEL} R=")
    board.expect(" [Telv]\033[K\r\n")
    board.expect("\033[25;1H\033[32mObjs: \033[m[ALL]")
    for title in ("[IRQs]", "[Tasks + Threads]", "[ALL]"):
        board.send(" ")
        board.expect("\033[25;1H\033[32mObjs: \033[m" + title)
    board.send("\033")
    prompt(board)

    # The interrupt module: the pins that have an object bound (the timers, the UART).
    board.send("Rl")
    board.expect("R [l]ist/[a]ttach: l\r\n")
    irqs = board.expect(telv.PROMPT)
    assert b"IRQ 1a/26\r\n" in irqs and b"IRQ 3a/58\r\n" in irqs, irqs
    board.send("Rx")
    board.expect("R [l]ist/[a]ttach: x")
    prompt(board)
    # A mode left empty ("[IRQs]": no interrupt objects yet) gives way to "[ALL]".
    board.send("Q ")
    board.expect("\033[25;1H\033[32mObjs: \033[m[IRQs]")
    board.send("\033")
    prompt(board)
    board.send("Q")
    board.expect(" [\033[31mTask\033[m] {KERNEL} R=")
    board.expect("\033[25;1H\033[32mObjs: \033[m[ALL]")
    board.send("\033")
    prompt(board)

    # Log events: listed off, Enter switches the one under the cursor on.
    board.send("O")
    board.expect("[Log]\033[K\r\n")
    board.expect("[\033[31moff\033[m] Context switch (csw)\033[K\r\n")
    board.expect("[\033[31moff\033[m] DRQ handling (drq)\033[K\r\n")
    board.expect("[\033[31moff\033[m] Scheduling context save (sch)\033[K\r\n")
    board.expect("\033[25;1H\033[32mObjs: \033[m[std mode]")
    board.send("\r")
    board.expect("[\033[32mON \033[m] Context switch (csw)\033[K\r\n")
    board.send("j\r")
    board.expect("[\033[32mON \033[m] DRQ handling (drq)\033[K\r\n")
    board.send("j\r")
    board.expect("[\033[32mON \033[m] Ex-regs (exr)\033[K\r\n")
    board.send("\r")
    board.expect("[\033[31moff\033[m] Ex-regs (exr)\033[K\r\n")
    board.send("j" * 19 + "\r")
    board.expect("[\033[32mON \033[m] Timer IRQs (kernel scheduling) (timer)\033[K\r\n")
    board.send("\r")                              # off again: the ticks would fill the ring
    board.expect("[\033[31moff\033[m] Timer IRQs (kernel scheduling) (timer)\033[K\r\n")
    # The list filter: a regular expression over the lines, and one that does not compile.
    board.send("/rcu\r")
    board.expect("[Log]\033[K\r\n[\033[31moff\033[m] Rcu call (rcu)\033[K\r\n")
    board.expect("\033[25;1H\033[32mObjs: \033[m[std mode] (rcu)")
    board.send("/" + "\x7f" * 3 + "a{\r")
    board.expect("\033[25;1H\033[32msearch: \033[m")
    board.expect("Error in regexp")
    board.send("x")
    board.expect("[Log]\033[K\r\n[\033[32mON \033[m] Context switch (csw)\033[K\r\n")
    board.send("\033")
    prompt(board)

    telv.go(board)
    board.expect("KALVO: Hello!\r\n")

    # Back in with the escape key once some ticks have passed: the trace buffer
    # holds the context switches of the boot.
    time.sleep(0.5)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("T")
    board.expect("% of 256    Perf:")
    board.expect(" csw: ")
    board.expect("\033[25;1H\033[32mtbuf: \033[m")
    # The value column's modes (cursor keys), a reference line and a mark.
    board.send("\033[C")
    board.expect("  tsc diff\r\n")
    board.send("\033[D")
    board.expect("     index\r\n")
    board.send("jrk")
    board.expect("\033[32;1m 0 csw: ")
    board.send("s3")
    board.expect("set mark [0-9] ")
    board.send("jj")
    board.expect("\033[35;1m 0 csw: ")
    # Counter 1 counts hardware event 0x11 (cycles) in new entries, then nothing.
    board.send("P1")
    board.expect("d=duration e=edge u=user k=kern +=both -=none ?=event")
    board.send("11\r")
    board.expect("1=00000011(on\033[m e11 +\033[m)")
    board.send("P1-")
    board.expect("1=00000000(off\033[m\033[m)")
    board.send("/((a*)*)*\r")                     # nested repetitions end
    board.expect("\033[25;1H\033[32mtbuf: \033[m")
    board.send("/csw\r")
    board.expect("\033[25;1H\033[32mtbuf: \033[m")
    board.send("Fnothing\r")
    board.expect("\033[31m  0% filtered\033[m")
    board.expect("\033[25;1H\033[32mtbuf: \033[m")
    board.send("F" + "\x7f" * 7 + "\r")           # an empty filter shows everything again
    board.expect(" csw: ")
    # With names shown, the CPU's kernel thread (no kernel object) says what it is.
    board.send("\t")
    board.expect(" {KERNEL}")
    board.send("\t")
    board.expect("\033[25;1H\033[32mtbuf: \033[m")
    board.send("\033")
    prompt(board)
    # The names the root pager gave its objects at start-up.
    board.send("Q")
    board.expect("[\033[33;1mFactory\033[m] {\033[1mroot factory\033[m} c=")
    board.send("\033")
    prompt(board)
    telv.go(board)
