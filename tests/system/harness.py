"""System-test harness: boots a boot image in QEMU, reads the serial console,
waits for expected text with timeouts and types keys. On failure it prints the
whole console transcript."""

import os
import subprocess
import sys
import threading
import time

QEMU = os.environ.get("QEMU", "qemu-system-arm")


class Failure(Exception):
    pass


class Board:
    """One QEMU run of an image, console on a pipe."""

    def __init__(self, image, memory="512M", extra_args=(), serial="stdio"):
        # serial "mon:stdio" puts the emulator's own Ctrl-a keys on the console, as
        # `make run` has them.
        self.args = [QEMU, "-M", "mcimx6ul-evk", "-m", memory, "-display", "none",
                     "-serial", serial, "-monitor", "none", "-no-reboot",
                     "-kernel", image, *extra_args]
        self.output = bytearray()
        self.pos = 0                      # how far expect() has consumed the output
        self.lock = threading.Condition()
        self.proc = subprocess.Popen(self.args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(4096)
            with self.lock:
                if not chunk:
                    self.lock.notify_all()
                    return
                self.output += chunk
                self.lock.notify_all()

    def expect(self, text, timeout=20.0):
        """Waits until `text` (str or bytes) appears after what was matched before;
        returns the output between the previous match and this one."""
        want = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                at = self.output.find(want, self.pos)
                if at >= 0:
                    before = bytes(self.output[self.pos:at])
                    self.pos = at + len(want)
                    return before
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    raise Failure("expected %r within %.0f s" % (want, timeout))
                self.lock.wait(min(left, 0.2))

    def expect_scattered(self, text, timeout=20.0):
        """Waits until the bytes of `text` appear in order after what was matched
        before, other output allowed between them (an echo that programs' lines
        interleave with)."""
        want = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        with self.lock:
            at, found = self.pos, 0
            while True:
                while found < len(want):
                    hit = self.output.find(want[found:found + 1], at)
                    if hit < 0:
                        break
                    at, found = hit + 1, found + 1
                if found == len(want):
                    self.pos = at
                    return
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    raise Failure("expected the %d bytes of %r in order within %.0f s (%d seen)"
                                  % (len(want), want[:40], timeout, found))
                self.lock.wait(min(left, 0.2))

    def send(self, keys):
        self.proc.stdin.write(keys.encode() if isinstance(keys, str) else keys)
        self.proc.stdin.flush()

    def expect_exit(self, timeout=20.0):
        """Waits for QEMU to end (a board reset ends it under -no-reboot)."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("QEMU did not exit within %.0f s" % timeout)
        self.reader.join(2)

    def transcript(self):
        with self.lock:
            return bytes(self.output)

    def expect_none(self, *texts):
        """Fails when any of texts has been seen on the console so far."""
        seen = self.transcript()
        for bad in texts:
            if (bad.encode() if isinstance(bad, str) else bad) in seen:
                raise Failure("unexpected %r in %r" % (bad, seen[-600:]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def show(data):
    """The transcript with escape sequences and CR visible, one console line a line."""
    text = data.decode("latin-1")
    out = []
    for line in text.split("\n"):
        out.append(line.replace("\033", "\\e").replace("\r", "\\r"))
    return "\n".join(out)


def run(scenario, image_dir):
    """Runs scenario(board) on the image the scenario names (or makes with its
    prepare(image_dir)); 0 on success."""
    if hasattr(scenario, "prepare"):
        image = scenario.prepare(image_dir)
    else:
        image = os.path.join(image_dir, scenario.IMAGE)
    if not os.path.exists(image):
        print("missing image %s" % image)
        return 1
    board = Board(image, **getattr(scenario, "BOARD", {}))
    try:
        scenario.run(board)
        print("PASS %s" % scenario.__name__)
        return 0
    except Failure as e:
        print("FAIL %s: %s" % (scenario.__name__, e))
        print("---- console transcript ----")
        print(show(board.transcript()))
        print("---- end of transcript ----")
        return 1
    finally:
        board.close()
