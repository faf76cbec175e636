// raise, abort and signal over the in-task runtime's signal service, in place of the
// C library's own (whose raise knows only the handlers of its own signal() and whose
// abort ends without a word). The service has no request that sends a signal: raise
// reads the installed action and runs the handler in the calling thread the way the
// service runs one on delivery (C-library number in r0, siginfo, frame; the signal
// and the action's mask blocked meanwhile).
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "raise_logic.h"
#include "signal_calls.h"
#include "signal_numbers.h"
#include "sys/env.h"

namespace {

using Posix::Raise_step;

int failed(int err) {
  errno = err;
  return -1;
}

qb_cap_sel_t itas() { return Tavo::env() ? Tavo::env()->itas : QB_INVALID_CAP; }
qb_cap_sel_t own_thread() { return qb_cap_sel_t(pthread_thread_cap(pthread_self())); }

// What a handler receives: a frame laid out as the service's (zero where raise has
// nothing to put), with the mask before the call and the siginfo of a signal sent by
// the program itself (code 0).
struct alignas(8) Raise_frame {
  enum : unsigned { Words = 1264 / 4, Mask = 104 / 4, Info = 624 / 4 };
  uint32_t w[Words];
};

using Handler = void (*)(int, void *, void *);

// Blocks what the handler asks for, runs it and gives the mask back. A signal the
// thread blocks cannot be left pending (the service queues nothing for raise):
// EAGAIN.
int run_handler(int sig, int wire, qb_cap_sel_t service, Posix::Wire_action const &a) {
  uint32_t const flags = a.flags;
  uint64_t const blocks = Posix::handler_blocks(wire, flags, uint64_t(a.mask_hi) << 32 | a.mask_lo);
  uint64_t before = 0;
  if (int e = Posix::itas_sigprocmask(service, own_thread(), 0, &blocks, &before))
    return failed(e);
  if (before & Posix::wire_bit(wire)) {
    Posix::itas_sigprocmask(service, own_thread(), 2, &before, nullptr);
    return failed(EAGAIN);
  }
  if (flags & Posix::Sa_resethand) {
    struct sigaction dfl {};
    sigaction(sig, &dfl, nullptr);
  }
  Raise_frame frame{};
  frame.w[Raise_frame::Mask] = uint32_t(before);
  frame.w[Raise_frame::Mask + 1] = uint32_t(before >> 32);
  uint32_t *info = &frame.w[Raise_frame::Info];
  info[0] = uint32_t(wire);
  reinterpret_cast<Handler>(uintptr_t(a.handler))(sig, info, &frame);
  Posix::itas_sigprocmask(service, own_thread(), 2, &before, nullptr);
  return 0;
}

// The signal raised in the calling thread: 0, or -1 with errno. A default action that
// would end the program is left to the caller in *end (with -1, ENOSYS: the service
// cannot carry it out).
int raise_here(int sig, Raise_step *end, int *wire_out) {
  *end = Raise_step::Done;
  int const wire = sig > 0 && sig < NSIG ? Posix::signal_to_wire(sig) : 0;
  *wire_out = wire;
  if (!wire)
    return failed(EINVAL);
  qb_cap_sel_t const service = itas();
  // Without a signal service every action is the default.
  bool const have_service = !qb_cap_is_invalid(service);
  Posix::Wire_action a{};
  if (have_service)
    if (int e = Posix::itas_sigaction(service, wire, nullptr, &a))
      return failed(e);
  Raise_step const step = Posix::raise_step(wire, a.handler);
  if (step == Raise_step::Done)
    return 0;
  if (step == Raise_step::Run_handler)
    return run_handler(sig, wire, service, a);
  // A blocked signal that would end the program does not end it now.
  uint64_t mask = 0;
  if (have_service && !Posix::itas_sigprocmask(service, own_thread(), 0, nullptr, &mask) &&
      (mask & Posix::wire_bit(wire)))
    return failed(EAGAIN);
  *end = step;
  return failed(ENOSYS);
}

}  // namespace

extern "C" {

// A default action that ends the program ends it here as the service would, with
// 128 + the signal; the report the service writes for a fault is one line instead.
int raise(int sig) {
  Raise_step end;
  int wire;
  int const r = raise_here(sig, &end, &wire);
  if (end == Raise_step::End_core) {
    char line[64];
    int const n = snprintf(line, sizeof line, "raise: fatal signal: %s\n", strsignal(sig));
    if (n > 0)
      write(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
  }
  if (end != Raise_step::Done)
    _exit(Posix::Fatal_signal_exit_base + wire);
  return r;
}

// SIGABRT's handler runs once (a handler that aborts again goes straight on to the
// end); then the default action, which the service cannot carry out, so the program
// ends here with 127 and says so.
void abort(void) {
  static int stage;
  Raise_step end;
  int wire;
  if (__atomic_fetch_add(&stage, 1, __ATOMIC_SEQ_CST) == 0) {
    sigset_t abrt;
    sigemptyset(&abrt);
    sigaddset(&abrt, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &abrt, nullptr);
    raise_here(SIGABRT, &end, &wire);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigfillset(&dfl.sa_mask);
  sigaction(SIGABRT, &dfl, nullptr);
  raise_here(SIGABRT, &end, &wire);
  static char const line[] = "abort: program aborted\n";
  write(2, line, sizeof line - 1);
  _exit(127);
}

// The handler goes into the service's table, so that a fault delivered by the service
// reaches it as well as raise does.
_sig_func_ptr signal(int sig, _sig_func_ptr handler) {
  if (handler == SIG_ERR) {
    errno = EINVAL;
    return SIG_ERR;
  }
  struct sigaction sa {}, old{};
  sa.sa_handler = handler;
  if (sigaction(sig, &sa, &old))
    return SIG_ERR;
  return old.sa_handler;
}

}  // extern "C"
