"""The debugger over the vCPU test program: the "VCPU events" of its guest's
fault show in the trace buffer, and its IRQ senders in the object list's
"[IRQs]" mode with their pins, labels and threads."""
import time
import telv

IMAGE = "telv-vcpu.bin"


def run(board):
    board.expect("Timer calibration done.\r\n")
    telv.entered(board, "Wait")
    # "VCPU events" is the last event of the list (End goes there).
    board.send("OL\r")
    board.expect("[\033[32mON \033[m] VCPU events (vcpu)\033[K\r\n")
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
    board.expect("vcpu-test: guest fault pfa=60000000 pc=")
    board.expect("vcpu-test: done\r\n", timeout=60)
    time.sleep(0.3)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    # Interrupt triggers on for a moment (the timer's fill the buffer fast).
    board.send("O/irq-\r\r")
    board.expect("[\033[32mON \033[m] IRQ-Object triggers (irq)\033[K\r\n")
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
    time.sleep(0.1)
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("*")
    board.expect(telv.LONG_PROMPT)
    board.send("tbufdumptext\r")
    text = board.expect(telv.LONG_PROMPT)
    assert b" vcpu: " in text and b"pf  pc=" in text and b"pfa=60000000" in text, text[-800:]
    # Interrupt triggers (the kernel's timer among them): pin, chip and object.
    assert b" irq: " in text and b" 0x1a/26 @ chip GIC (0x" in text, text[-800:]
    board.send("mode\r")
    board.expect(telv.PROMPT)
    # Only the interrupt objects: the vCPU's virtual one with its label and thread,
    # a detached one, and those the guest's interrupts come through.
    board.send("Q")
    board.expect("\033[25;1H\033[32mObjs: \033[m[ALL]")
    board.send(" ")
    board.expect("[Objects]\033[K\r\n")
    line = board.expect("\033[K\r\n")
    assert b"[\033[37mIRQ ipc\033[m] I=" in line and b" Virt F=0 L=5550 T=a Q=0" in line, line
    board.expect(" [\033[37mIRQ ipc\033[m] I=  0 Soft F=0 L=ffffffff T=0 Q=0\033[K\r\n")
    board.expect(" [\033[37mIRQ ipc\033[m] I=  0 Soft F=0 L=8000028 T=a Q=0\033[K\r\n")
    board.expect("\033[25;1H\033[32mObjs: \033[m[IRQs]")
    # Tab goes to the thread an IRQ sender is attached to.
    board.send("\t")
    board.expect("[Objects]\033[K\r\n       a ")
    board.expect("[\033[32mThread\033[m] C=0 S=D:")  # the thread handler's summary
    # "z" on it: its UTCB and its vCPU state with the saved registers.
    board.send("z")
    board.expect("Utcb-addr: ")
    board.expect("Vcpu-state-addr: ")
    board.expect("entry_sp = ")
    board.send(" ")
    board.send("\033")
    board.expect(telv.PROMPT)
    telv.go(board)
