// raise, signal and abort under the runtime's signal service. "signals" checks raise
// and signal() and then aborts with a SIGABRT handler installed; "nested" aborts with
// a handler that aborts again; "plain" aborts without one; "term" and "segv" raise SIGTERM and SIGSEGV with their default
// actions. Every mode ends the program: abort with 127, a raised signal with 128 + its
// number.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/verdict.h"

namespace {

constexpr Verdict verdict{"abort-test"};

// What a handler saw: the C library's number, the siginfo's signal and code as the
// wire counts them, and whether its own signal was blocked while it ran.
struct Seen {
  volatile int count;
  int sig;
  uint32_t info_sig, info_code;
  int blocked;
};
Seen seen;

void on_signal(int sig, void *info, void *frame) {
  seen.count = seen.count + 1;
  seen.sig = sig;
  uint32_t const *i = static_cast<uint32_t const *>(info);
  seen.info_sig = i[0];
  seen.info_code = i[2];
  sigset_t now;
  sigemptyset(&now);
  sigprocmask(SIG_BLOCK, nullptr, &now);
  seen.blocked = sigismember(&now, sig);
  // A fault delivered by the runtime resumes after the faulting instruction.
  if (sig == SIGSEGV) {
    uint32_t *regs = static_cast<uint32_t *>(frame);
    regs[23] += (regs[24] & 0x20) ? 2 : 4;
  }
}

_sig_func_ptr handler() { return reinterpret_cast<_sig_func_ptr>(reinterpret_cast<uintptr_t>(&on_signal)); }

sigset_t blocked_now() {
  sigset_t now;
  sigemptyset(&now);
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return now;
}

void raise_runs_signal_handler() {
  seen = Seen{};
  _sig_func_ptr const first = signal(SIGUSR1, handler());
  sigset_t const before = blocked_now();
  int const r = raise(SIGUSR1);
  sigset_t const after = blocked_now();
  _sig_func_ptr const again = signal(SIGUSR1, SIG_IGN);
  int const ignored = raise(SIGUSR1);
  int const count_after_ignore = seen.count;
  signal(SIGUSR1, SIG_DFL);
  verdict("raise runs the signal() handler",
          first == SIG_DFL && r == 0 && seen.count == 1 && seen.sig == SIGUSR1 && seen.info_sig == 10 &&
              seen.info_code == 0 && seen.blocked == 1 && after == before && again == handler() && ignored == 0 &&
              count_after_ignore == 1,
          "first %p r %d count %d sig %d info %lu/%lu blocked %d mask %lx->%lx again %p ignored %d", (void *)first, r,
          seen.count, seen.sig, (unsigned long)seen.info_sig, (unsigned long)seen.info_code, seen.blocked,
          (unsigned long)before, (unsigned long)after, (void *)again, ignored);
}

// Bad numbers and uncatchable signals are refused; a handler installed to reset runs
// once, then the default (ignore, for SIGWINCH) holds.
void refused_and_reset() {
  struct Bad {
    int sig;
    bool through_signal;
  };
  const Bad bad[] = {{0, false}, {NSIG, false}, {-1, false}, {SIGKILL, true}, {SIGSTOP, true}, {0, true}};
  bool refused = true;
  for (const Bad &b : bad) {
    errno = 0;
    bool const no = b.through_signal ? signal(b.sig, handler()) == SIG_ERR : raise(b.sig) == -1;
    if (!no || errno != EINVAL) {
      refused = false;
      printf("abort-test: signal %d (%s) not refused: errno %d\n", b.sig, b.through_signal ? "signal" : "raise", errno);
    }
  }
  seen = Seen{};
  struct sigaction once {};
  once.sa_handler = handler();
  once.sa_flags = int(0x80000000u);
  int const r = sigaction(SIGWINCH, &once, nullptr);
  int const first = raise(SIGWINCH), second = raise(SIGWINCH);
  struct sigaction now {};
  sigaction(SIGWINCH, nullptr, &now);
  verdict("bad signals refused, reset handler runs once",
          refused && r == 0 && first == 0 && second == 0 && seen.count == 1 && seen.blocked == 0 &&
              now.sa_handler == SIG_DFL,
          "refused %d r %d raises %d %d count %d blocked %d now %p", refused, r, first, second, seen.count,
          seen.blocked, (void *)now.sa_handler);
}

[[gnu::noinline]] void null_store() { asm volatile("mov r1, #0\n str r1, [r1]" : : : "r1", "memory"); }

// The service queues nothing for raise: a signal the thread blocks is refused, whether
// a handler would run or the default would end the program.
void blocked_refused() {
  seen = Seen{};
  signal(SIGUSR2, handler());
  sigset_t both, before;
  sigemptyset(&both);
  sigaddset(&both, SIGUSR2);
  sigaddset(&both, SIGTERM);
  sigprocmask(SIG_BLOCK, &both, &before);
  errno = 0;
  int const usr2 = raise(SIGUSR2);
  int const usr2_errno = errno;
  errno = 0;
  int const term = raise(SIGTERM);
  int const term_errno = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  signal(SIGUSR2, SIG_DFL);
  verdict("blocked signal refused",
          usr2 == -1 && usr2_errno == EAGAIN && term == -1 && term_errno == EAGAIN && seen.count == 0,
          "usr2 %d/%d term %d/%d count %d", usr2, usr2_errno, term, term_errno, seen.count);
}

void fault_reaches_signal_handler() {
  seen = Seen{};
  signal(SIGSEGV, handler());
  null_store();
  signal(SIGSEGV, SIG_DFL);
  verdict("null store reaches the signal() handler",
          seen.count == 1 && seen.sig == SIGSEGV && seen.info_sig == 11 && seen.info_code == 2,
          "count %d sig %d info %lu/%lu", seen.count, seen.sig, (unsigned long)seen.info_sig,
          (unsigned long)seen.info_code);
}

bool abort_again;

void on_abort(int sig) {
  printf("abort-test: SIGABRT handler ran (%d)\n", sig == SIGABRT ? 1 : 0);
  fflush(stdout);
  if (abort_again)
    abort();
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "signals";
  printf("abort-test: start %s\n", mode);
  if (!strcmp(mode, "signals") || !strcmp(mode, "nested")) {
    abort_again = mode[0] == 'n';
    if (!abort_again) {
      raise_runs_signal_handler();
      refused_and_reset();
      blocked_refused();
      fault_reaches_signal_handler();
    }
    struct sigaction sa {};
    sa.sa_handler = on_abort;
    sigaction(SIGABRT, &sa, nullptr);
  } else if (!strcmp(mode, "term") || !strcmp(mode, "segv")) {
    int const sig = mode[0] == 't' ? SIGTERM : SIGSEGV;
    fflush(stdout);
    raise(sig);
    printf("abort-test: still running after raise(%d)\n", sig);
    return 1;
  }
  fflush(stdout);
  abort();
}
