"""The POSIX calls of a started program, booted as the init program: each case
reports ok, and its exit code reaches the root task. The root task's start-up (its
CPU hot-plug server among them) reports no failure."""
import re

import harness

IMAGE = "test-posix.bin"
CASES = ("quoted arguments", "5 KiB argument", "nanosleep(100 ms)", "clock id 2 refused",
         "nanosleep refuses 1e9 ns", "nanosleep refuses no request", "sleep(1)", "time",
         "sched_yield", "TLS in start-up memory", "getpid", "open rom file", "read rom file", "lseek(0, SEEK_END) is the size",
         "FIONREAD", "read at the end", "write refused", "close rom file", "closed descriptor",
         "missing rom file", "fopen and fread a rom file", "fseek, ftell and EOF", "fclose",
         "fopen of a missing file", "getdents of rom", "dup(1)", "fcntl F_GETFL on the console",
         "close(50)", "open after close(1) takes 1", "mmap of one byte", "munmap",
         "mmap after munmap", "40 MiB anonymous", "mremap grows", "mremap shrinks",
         "mmap offset 100 refused", "mmap of descriptor 60 refused",
         "MAP_FIXED at 0xb0000000 refused", "munmap unaligned refused", "PROT_NONE reserves",
         "shared file mapping", "private file mapping", "mapping outlives its descriptor",
         "heap grows past the image", "attach aligned 2^40", "attach wrapping", "attach of size 0",
         "attach as pager", "attach through read-only", "attach after refusals", "DMA set_space without W refused",
         "DMA space bound to physical memory", "DMA map of contiguous memory",
         "DMA map of page-wise memory refused", "sigaction of SIGKILL refused",
         "sigaction reads back the action", "sigprocmask blocks and unblocks", "tcgetattr",
         "waiting for a key",
         "read(0) gets a typed key", "close 0-2 and go on")


def run(board):
    board.expect("VUM: Starting: rom/posix-test ", timeout=30)
    if b"Could not" in board.transcript():
        raise harness.Failure("the root task's start-up failed: %r" % board.transcript()[-600:])
    for case in CASES:
        board.expect("posix-test: ", timeout=10)
        line = board.expect("\r\n")
        if case == "waiting for a key":
            if line != case.encode():
                raise harness.Failure("case %r: %r" % (case, line))
            board.send("k")
            continue
        if line != case.encode() + b": ok":
            raise harness.Failure("case %r: %r" % (case, line))
    board.expect("posix-test: done, 0 failed\r\n", timeout=5)
    board.expect("VUM: task ", timeout=5)
    tail = board.expect("\r\n")
    if not re.fullmatch(rb"[0-9a-f]+ exited with 3", tail):
        raise harness.Failure("exit line %r" % tail)
