"""The debugger object from a user program, the root task next to the root pager: its
requests answer as they should (each case "telv_test: <case>: ok"), a read-only copy
of the capability prints but cannot stop the system, a text enters the debugger with
the text as the reason, and after 'g' the program goes on ticking."""
import binascii
import gzip
import telv

IMAGE = "telv-views.bin"

REPORT = ["Objects:", "Threads [present]:", "Threads [ready]:", "Timeouts:", "Kmem:",
          "Kernel info:", "IPI", "CPU calls", "RCU", "Trace buffer:", "Console output:", "TCBs:",
          "Done"]
SEPARATOR = "-" * 71

CASES = ["image", "id", "only an item", "group 4", "label 0", "memory item",
         "index 0x40000", "empty slot", "object dump", "object dump bounds", "id of address",
         "log events", "tbuf text"]


def register(name):
    """The start of a "kc" line: the name and its colon padded to column 49."""
    return name + ":" + " " * (47 - len(name))


def run(board):
    board.expect("telv_test: start\r\n")
    for case in CASES:
        board.expect("telv_test: %s: ok\r\n" % case)
    board.expect("telv_test: printed read-only\r\n")
    board.expect("telv_test: read-only: ok\r\n")
    # The prompt names the thread that entered.
    board.expect(telv.HEADER)
    board.expect(']: user "hello"\r\n')
    board.expect("\033[32m[         tt-main] telv: ")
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

    # IPC logging: off at first, then with results into the trace buffer; the
    # records of the program's calls show in T.
    board.send("I\r")
    board.expect("IPC logging disabled -- using the IPC C fast path\r\n")
    board.expect(telv.PROMPT)
    board.send("I*")
    board.expect("to tracebuffer enabled\r\n")
    board.expect(telv.PROMPT)
    board.send("IR+")
    board.expect("IPC logging incl. results to tracebuffer enabled\r\n")
    board.expect(telv.PROMPT)
    board.send("Ix")                               # any other key aborts
    board.expect(telv.PROMPT)
    telv.go(board)
    board.expect("telv_test: tick ")
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("T")
    board.expect(" ipc: ")
    board.expect("tbuf: \033[m")   # the current thread's name may stand before
    board.send("/answ\r")
    board.expect(" answ [")
    board.send("\033")
    board.expect(telv.PROMPT)
    # The slow path switches logging off and says so.
    board.send("IS+")
    board.expect("IPC logging disabled -- using the IPC slow path\r\n")
    board.expect(telv.PROMPT)
    board.send("I-")
    board.expect("IPC logging disabled -- using the IPC C fast path\r\n")
    board.expect(telv.PROMPT)
    board.send("P*")
    board.expect("PF logging to tracebuffer enabled\r\n")
    board.expect(telv.PROMPT)
    board.send("Prx0001000000002000")
    board.expect(" restrict to addr in [")
    board.expect("PF logging to tracebuffer enabled, restricted to pfa < 00002000 || pfa > 00010000\r\n")
    board.expect(telv.PROMPT)
    board.send("Pr-")
    board.expect(" pagefault restrictions disabled\r\n")
    board.expect(telv.PROMPT)
    board.send("P-")
    board.expect("PF logging disabled\r\n")
    board.expect(telv.PROMPT)
    # Restrictions to a thread or a task; the capital key restricts to all but it.
    board.send("I*")
    board.expect("to tracebuffer enabled\r\n")
    board.expect(telv.PROMPT)
    board.send("IrT2a\r")
    board.expect(" restrict to thread!=")
    board.expect("to tracebuffer enabled\r\n    restricted to threads != 2a\r\n")
    board.expect(telv.PROMPT)
    board.send("Ira17\r")
    board.expect(" restrict to task==")
    board.expect("restricted to threads != 2a\r\n    restricted to task 17\r\n")
    board.expect(telv.PROMPT)
    board.send("Ir-")
    board.expect(" IPC logging restrictions disabled\r\n")
    board.expect(telv.PROMPT)
    board.send("I-")
    board.expect("IPC logging disabled -- using the IPC C fast path\r\n")
    board.expect(telv.PROMPT)
    board.send("Prt5\r")
    board.expect("PF logging disabled\r\n")
    board.expect(telv.PROMPT)

    # Kernel information.
    board.send("kh")
    for letter, title in (("b", "Benchmark privileged instructions"), ("c", "CPU features"),
                          ("f", "Kernel Interface Page (KIP)"), ("i", "Miscellaneous info"),
                          ("m", "kmem_alloc::debug_dump"), ("s", "Kernel Data Info")):
        board.expect("  k%s   %s\r\n" % (letter, title))
    board.expect(telv.PROMPT)
    board.send("kf")
    board.expect("KIP @ ")
    board.expect("magic: ")
    board.expect("Memory (max 64 descriptors):\r\n")
    board.expect("  1:phys [")
    board.expect("Kernel features:")
    board.expect(telv.PROMPT)
    board.send("kc")
    board.expect(register("Main ID"))
    board.expect(register("Secure Configuration Register") + "n/a\r\n")   # secure only
    board.expect("DMA Control Register:")
    board.expect("n/a\r\n")
    board.expect("TLB Lockdown Attributes Register:")
    board.expect(telv.PROMPT)
    board.send("ki")
    board.expect("clck: ")
    board.expect("pdir: ")
    board.expect("CPU 0:\r\n  SErrors: 0\r\n")
    board.expect(telv.PROMPT)
    board.send("km")
    board.expect(telv.PROMPT)
    board.send("ks")
    board.expect("Percpu offsets:\r\n   0: ")
    board.expect(telv.PROMPT)
    board.send("kb")
    board.expect("Serial IRQ enabled, cannot perform MP benchmark\r\n")
    board.expect(telv.PROMPT)
    board.send("M")
    board.expect("Cycle counter: ")
    board.expect("Event counter 7, type=")
    board.expect(telv.PROMPT)

    # Tasks: the kernel's own first; kalvo's details show its image record.
    board.send("s")
    board.expect("[\033[31mTask\033[m] {KERNEL} R=")
    board.expect(" {\033[1mkalvo\033[m}")
    board.send("j\r")
    board.expect("  utcb area: user_va=")
    board.expect("  image: kalvo@0x81")
    board.send(" ")
    # "o": kalvo's capability table; slot 1 holds its own task.
    board.send("o")
    board.expect("objs: ")
    board.send("l")
    board.expect("1_r")
    board.expect(" [\033[31mTask\033[m] {\033[1mkalvo\033[m} R=")   # its dense summary
    board.send(" ")                                # raw mode
    board.expect("objs: ")
    board.send("\033")
    # "m": the capabilities that name kalvo's task, one line each.
    board.send("m")
    board.expect(" mapping tree for object D:")
    board.expect("  ")
    board.expect("[C:")
    board.expect(" rights=")
    board.send(" ")
    board.send("j\r")
    board.expect("  image: telv_test@0x82")
    board.send(" ")
    board.send("\033")
    board.expect(telv.PROMPT)

    # Memory dump: physical RAM in its three modes; the interrupt controller's
    # registers are never read (dashes); the last word of the address space stays
    # put at End and Down; a task id that is no task is refused.
    board.send("dp80000000")
    board.expect(" [phys-mem] addr=80000000")
    board.expect("d<80000000> physical")
    board.send(" ")
    board.expect("b<80000000> physical")
    board.send(" ")
    board.expect("c<80000000> physical")
    board.send(" ")
    board.expect("d<80000000> physical")
    # A compressed range dump holds the row of the range's end too.
    board.send("D80000000")
    board.send("80000020")
    board.expect("begin 644 telv.gz\r\n")
    body = board.expect("`\r\nend\r\n")
    board.expect("d<80000000> physical")
    data = b"".join(binascii.a2b_uu(l) for l in body.split(b"\r\n") if l)
    rows = gzip.decompress(data).decode("latin-1").replace("\r\n", "\n").splitlines()
    assert [r[:8] for r in rows] == ["80000000", "80000020"], rows
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("dp00a02000")
    board.expect("00a02000 \033[7m--------\033[m -------- -------- --------")
    board.expect("d<00a02000> physical")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("dfffffffc")
    board.expect("d<fffffffc> ")
    board.send("\033[F")
    board.expect("d<fffffffc> ")
    board.send("\033[B")
    board.expect("d<fffffffc> ")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("dtzz\r")
    board.expect(" task= invalid task")
    board.expect(telv.PROMPT)
    # The page table of the current space: its top level, then raw mode.
    board.send("p\r")
    board.expect("<level=0> <00000000> task D:")
    board.send(" ")
    board.expect("<level=0> <00000000> task D:")
    board.send("\033")
    board.expect(telv.PROMPT)

    # Thread lists: every present thread, named where it was given a name; a CPU
    # that is not online; "lt" still reaches the timeouts.
    board.send("lp")
    board.expect("   id  cpu    name             pr     sp  wait    to state")
    line = board.expect(" kalvo  ").split(b"\n")[-1]
    kalvo_thread = line.split()[0].decode()
    kalvo_task = board.expect("\r\n").split()[1].decode()    # priority, then task
    board.expect("present list (unsorted)")
    board.send(" ")
    board.expect("present list (prio-sorted)")
    board.send(" ")
    board.expect("present list (tid-sorted)")
    board.send(" ")
    board.expect("present list (space-sorted)")
    board.send(" ")
    board.expect("present list (unsorted)")
    # "S" on the selected thread (kalvo's): its sender list between dashed lines.
    board.send("S")
    board.expect("Thread (%s): " % kalvo_thread)
    board.send(" ")
    # Enter opens the selected thread's block; ESC leaves both.
    board.send("\r")
    board.expect("thread  : ")
    board.expect("tcb: ")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("lc7\r")
    board.expect("\r\nCPU 7 is not online!\r\n")
    board.expect(telv.PROMPT)
    board.send("lt")
    board.expect("  timeslice   ")
    board.expect(telv.PROMPT)

    # A thread's control block: the current one, then by id, with its block from
    # row 17; an address that holds no thread object, or an object that is no
    # thread, is refused.
    board.send("t\r")
    board.expect("state   : ")
    board.expect("Regs (before debug entry from ")
    board.expect("psr=")
    board.expect("\033[17;1H   ")
    board.expect("tcb: ")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("t%s\r" % kalvo_thread)
    board.expect("thread  : %3s <" % kalvo_thread)
    board.expect("state   : ")
    board.expect("\ncpu time: ")
    board.expect("\ttask     : D:%4s" % kalvo_task)
    board.expect("vCPU    : ---\r\nvCPU    : ---\r\n")
    board.expect("tcb: ")
    board.send("\033")
    board.expect(telv.PROMPT)
    # The block that holds an address: none below 4096, else its owner.
    board.send("t?00000010")
    board.expect(" addr=00000010 => ")
    board.expect("---\r\n")
    board.expect(telv.PROMPT)
    board.send("t?80000010")
    board.expect("\033[31;1m???0x80000000\033[m\r\n")
    board.expect(telv.PROMPT)
    # The page table of kalvo's task, by its id: a task's four level-0 entries.
    board.send("p%s\r" % kalvo_task)
    board.expect("<level=0> <00000000> task D:%s" % kalvo_task)
    board.send("\033")
    board.expect(telv.PROMPT)
    # The ready queue of CPU 0 holds at least its idle thread.
    board.send("lr")
    board.expect("   id  cpu    name             pr     sp  wait    to state")
    board.expect(" ready")
    board.expect("ready list (unsorted)")
    board.send("\033")
    board.expect(telv.PROMPT)
    # UTCB and sender lists of kalvo's thread; every sender list at once.
    board.send("z%s\r" % kalvo_thread)
    board.expect("\r\nUtcb-addr: ")
    board.expect("Values:\r\n 0:")
    board.expect("Buffers: dsc=")
    board.expect("User values: ")
    board.expect(telv.PROMPT)
    board.send("zzz\r")
    board.expect(" Invalid thread")
    board.expect(telv.PROMPT)
    board.send("ls%s\r" % kalvo_thread)
    board.expect("Thread (%s): " % kalvo_thread)
    board.expect(telv.PROMPT)
    board.send("ls\r")
    board.expect(telv.PROMPT)
    # The mapping tree of frame 0 and of the first page of RAM.
    board.send("m0\r")
    board.expect(" frame: 0")
    board.expect("Phys frame 000000000000\033[K")
    board.expect(" mapping tree for ")
    board.expect(" frame number 0x0, header at ")
    board.expect("mapdb[m]: ")
    board.send("\033")
    board.expect(telv.PROMPT)
    # telv_test's first page, mapped to it by kalvo.
    board.send("m82000\r")
    board.expect("Phys frame 000082000000\033[K")
    board.expect("-page 000082000000 of task ")
    board.expect("  va=")
    board.expect("  task=")
    board.expect("  depth=")
    board.send("n")
    board.expect("Phys frame 000082001000\033[K")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("ta80000010")
    board.expect(" tcb=80000010 => \r\nNot a thread")
    board.expect(telv.PROMPT)
    board.send("tzz\r")
    board.expect("\r\nNot a thread")
    board.expect(telv.PROMPT)

    # Hardware breakpoints: programmed and listed (nothing fires in hyp mode).
    board.send("bI")
    board.expect("pCPU0: Watchpoints=")
    board.expect(telv.PROMPT)
    board.send("bl")
    board.expect("B#0: disabled\r\n")
    board.expect("W#0: disabled\r\n")
    board.expect(telv.PROMPT)
    board.send("bi80001000")
    board.expect(" addr=80001000\r\nB#0: addr=80001000 type=0 LBN=0 mask=0\r\n")
    board.expect(telv.PROMPT)
    # A halfword at an odd place of its word: the word's address, the bytes shifted.
    board.send("bw800010022")
    board.expect("W#0: addr=80001000 type=wr bas=00001100 priv= WT=0 LBN=0 mask=0\r\n")
    board.expect(telv.PROMPT)
    board.send("bw800010009")                      # longer than 8: nothing programmed
    board.expect(telv.PROMPT)
    board.send("b-b20")                            # no breakpoint 0x20: refused
    board.expect(telv.PROMPT)
    board.send("b-b00")
    board.expect(telv.PROMPT)
    board.send("bl")
    board.expect("B#0: disabled\r\n")
    board.expect("W#0: addr=80001000 type=wr")
    board.expect("W#1: disabled\r\n")
    board.expect(telv.PROMPT)
    # Small monitors.
    board.send("Cl")
    board.expect(" accounting disabled\r\n")
    board.expect(telv.PROMPT)
    board.send("*")
    board.expect(telv.LONG_PROMPT)
    board.send("ipi\r")
    board.expect("CPU00 sent/rcvd: ")
    board.expect(telv.LONG_PROMPT)
    board.send("rcupdate\r")
    board.expect("RCU:\r\n  current batch=#")
    board.expect("  active cpus=")
    board.expect("  CPU[ 0]:    quiescent batch=#")
    board.expect("    done list:    h=")
    board.expect(telv.LONG_PROMPT)
    board.send("cpucalls\r")
    board.expect("CPU00 wait: 0, async: 0, queued: 0\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("cpustate all\r")
    board.expect("Registers of CPU 0 (before entering TELV)\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("cpustate 3\r")
    board.expect("CPU 3 has not entered TELV\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("timeouts\r")
    board.expect("  type           timeout    owner       name")
    board.expect("  timeslice   ")
    board.expect(telv.LONG_PROMPT)
    board.send("timeoutsdump\r")
    board.expect("  timeslice   ")
    board.expect(telv.LONG_PROMPT)
    board.send("tcbdump %s\r" % kalvo_thread)
    board.expect("thread  : %3s <" % kalvo_thread)
    board.expect("kernel SP=")
    board.expect("         --- zeros ---\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("threadlist r\r")
    board.expect("   id  cpu    name             pr     sp  wait    to state")
    board.expect(" ready")
    board.expect(telv.LONG_PROMPT)
    # The object dump: its block with the body compressed; a tag stands after
    # "user space tag:", cut to what the argument holds (19 characters).
    board.send("dumpmapdbobjs\r")
    board.expect("\r\n@@ KernelObjects @< BLOCK\r\ndump format version number: 0\r\n"
                 "user space tag:")
    board.expect("begin 644 telv.gz\r\n")
    body = board.expect("`\r\nend\r\n")
    board.expect("@@ KernelObjects BLOCK >@\r\n")
    board.expect(telv.LONG_PROMPT)
    data = b"".join(binascii.a2b_uu(l) for l in body.split(b"\r\n") if l)
    dump = gzip.decompress(data).decode("latin-1").replace("\r\n", "\n").splitlines()
    assert any("[\033[31mTask\033[m]" in l and " ref_cnt=" in l for l in dump), dump[:5]
    assert any(l.startswith("\t") and " space=D:" in l and " rights=" in l for l in dump), dump[:5]
    board.send("dumpmapdbobjs %s\r" % ("x" * 40))
    board.expect("user space tag: " + "x" * 19 + "\r\nbegin 644")
    board.expect("@@ KernelObjects BLOCK >@\r\n")
    board.expect(telv.LONG_PROMPT)
    board.send("mode\r")
    board.expect(telv.PROMPT)

    # "t+": every entry shows the current thread's block; "t-" ends it.
    board.send("t+")
    board.expect("+\r\n")
    board.expect(telv.PROMPT)
    telv.go(board)
    board.expect("telv_test: tick ")
    board.send("\033")
    board.expect("tcb: ")
    board.send("\033")
    board.expect(telv.PROMPT)
    board.send("t-")
    board.expect("-\r\n")
    board.expect(telv.PROMPT)

    telv.go(board)
    board.expect("telv_test: tick ")

    # The system report, plain and compressed; both hold every section.
    board.send("\033")
    telv.entered(board, "IRQ ENTRY")
    board.send("Y\r")
    for title in REPORT:
        board.expect(SEPARATOR + "\r\n" + title + "\r\n")
    board.expect(telv.PROMPT)
    board.send("Yc")
    board.expect("begin 644 telv.gz\r\n")
    body = board.expect("`\r\nend\r\n")
    board.expect("Decode output with: uudecode -o - logfile | zcat\r\n")
    board.expect(telv.PROMPT)
    data = b"".join(binascii.a2b_uu(l) for l in body.split(b"\r\n") if l)
    text = gzip.decompress(data).decode("latin-1").replace("\r\n", "\n")
    at = 0
    for title in REPORT:
        at = text.index(SEPARATOR + "\n" + title + "\n", at)
    assert "KIP @ " in text
    # Objects with their summaries; one block dump per thread.
    assert "System objects:\n" in text and "[\033[31mTask\033[m] {KERNEL} R=" in text
    assert text.count("kernel SP=") >= 2, text.count("kernel SP=")

    # The exit command shuts the system down: the kernel's exit question comes first.
    board.send("^")
    board.expect("\033[1;127r\033[25;1f\033[127;1f")
    board.expect('\r\nReturn reboots, "k" enters Qb kernel debugger...')
