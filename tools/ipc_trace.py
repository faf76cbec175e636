#!/usr/bin/env python3
"""Where the kernel instructions of one IPC go: ipc_trace.py [BENCH_IMAGE]

Boots the benchmark image in QEMU with one instruction per logged block
(-singlestep -d exec,nochain, -icount shift=0), stops once the two one-way figures
are printed, takes the Nth measured call (svc in measure_server to the server's
return) and reply (the server's reply-and-wait to the client's return), and prints
for each the instructions in order, grouped into runs of one function and one
source line (innermost inlined frame), with the total. Needs the ELF files of the
test kernel and the benchmark next to the image, as the build leaves them."""
import bisect
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(ROOT, "build", "target")
KERNEL = os.path.join(TARGET, "tests", "kernel", "kestal-test")
BENCH = os.path.join(TARGET, "bench", "ipc-bench")
NTH = 40
PC = re.compile(r"\[[0-9a-f]+/([0-9a-f]+)/")


def tool(*args):
    return subprocess.run(list(args), capture_output=True, text=True, check=True).stdout


def trace(image, log):
    args = ["qemu-system-arm", "-M", "mcimx6ul-evk", "-m", "512M", "-display", "none",
            "-serial", "stdio", "-monitor", "none", "-no-reboot", "-kernel", image,
            "-icount", "shift=0", "-singlestep", "-d", "exec,nochain", "-D", log]
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out, deadline = b"", time.monotonic() + 300
    try:
        while b"ipc_reply_one_way_two_tasks" not in out and time.monotonic() < deadline:
            chunk = p.stdout.read1(4096)
            if not chunk:
                break
            out += chunk
    finally:
        p.kill()
        p.wait()
    with open(log) as f:
        return [int(m.group(1), 16) for m in map(PC.search, f) if m]


def svcs_of(disassembly, name):
    found, inside = [], False
    for line in disassembly.splitlines():
        head = re.match(r"[0-9a-f]+ <(.*)>:", line)
        if head:
            inside = name in head.group(1)
        elif inside and re.search(r"\bsvc\s", line):
            found.append(int(line.split(":")[0], 16))
    return found


def window(pcs, start, end, nth):
    starts = [i for i, p in enumerate(pcs) if p == start]
    done = []
    for i in starts:
        j = i + 1
        while j < len(pcs) and pcs[j] not in (start, end):
            j += 1
        if j < len(pcs) and pcs[j] == end:
            done.append(pcs[i + 1:j])
    return done[min(nth, len(done) - 1)] if done else []


def show(title, seq):
    symbols = []
    for line in tool("arm-none-eabi-nm", "-C", "-S", "-n", KERNEL).splitlines():
        f = line.split(None, 3)
        if len(f) == 4 and f[2] in "tTwW":
            symbols.append((int(f[0], 16), int(f[1], 16), f[3]))
    starts = [s[0] for s in symbols]

    def function(pc):
        i = bisect.bisect_right(starts, pc) - 1
        return symbols[i][2] if i >= 0 and pc < starts[i] + symbols[i][1] else "%08x" % pc

    where, cur = {}, None
    for line in tool("arm-none-eabi-addr2line", "-a", "-i", "-e", KERNEL,
                     *("%x" % p for p in sorted(set(seq)))).splitlines():
        if line.startswith("0x"):
            cur = int(line, 16)
        elif cur is not None and cur not in where:
            where[cur] = os.path.basename(line.split(" ")[0])
    runs = []
    for pc in seq:
        key = (function(pc)[:48], where.get(pc, "?"))
        if runs and runs[-1][0] == key:
            runs[-1][1] += 1
        else:
            runs.append([key, 1])
    print("== %s: %d kernel instructions" % (title, len(seq)))
    for (fn, line), n in runs:
        print("%4d  %-48s %s" % (n, fn, line))


def main():
    image = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TARGET, "bench.bin")
    user = tool("arm-none-eabi-objdump", "-d", BENCH)
    call = svcs_of(user, "measure_server")[0]
    reply = svcs_of(user, "bench_server")[-1]
    with tempfile.TemporaryDirectory() as d:
        pcs = trace(image, os.path.join(d, "exec.log"))
    show("call", window(pcs, call, reply + 4, NTH))
    show("reply-and-wait", window(pcs, reply, call + 4, NTH))
    return 0


if __name__ == "__main__":
    sys.exit(main())
