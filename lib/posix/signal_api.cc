// The C library's signal calls over the in-task runtime's signal service: the sets and
// numbers of the C library become the wire's (signal n is bit n - 1 of 64) and back.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include "raise_logic.h"
#include "signal_calls.h"
#include "signal_numbers.h"
#include "sys/env.h"

namespace {

uint64_t to_wire(sigset_t s)
{
  uint64_t w = 0;
  for (int n = 1; n < int(8 * sizeof(sigset_t)); ++n)
    if (s & (sigset_t(1) << n))
      if (int const ws = Posix::signal_to_wire(n))
        w |= uint64_t(1) << (ws - 1);
  return w;
}

sigset_t from_wire(uint64_t w)
{
  sigset_t s = 0;
  for (int ws = 1; ws <= 64; ++ws)
    if (w & (uint64_t(1) << (ws - 1)))
      {
        int const n = Posix::signal_from_wire(ws);
        if (n > 0 && n < int(8 * sizeof(sigset_t)))
          s |= sigset_t(1) << n;
      }
  return s;
}

qb_cap_sel_t itas() { return Tavo::env() ? Tavo::env()->itas : QB_INVALID_CAP; }
qb_cap_sel_t own_thread() { return qb_cap_sel_t(pthread_thread_cap(pthread_self())); }

int result(int err)
{
  if (!err)
    return 0;
  errno = err;
  return -1;
}

} // namespace

extern "C" int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
  // The C library's SIG_SETMASK, SIG_BLOCK, SIG_UNBLOCK; the wire's 0 block, 1 unblock, 2 set.
  int wire_how;
  switch (how)
    {
    case SIG_BLOCK: wire_how = 0; break;
    case SIG_UNBLOCK: wire_how = 1; break;
    case SIG_SETMASK: wire_how = 2; break;
    default:
      if (set)
        return result(EINVAL);
      wire_how = 0;
      break;
    }
  uint64_t const wire_set = set ? to_wire(*set) : 0;
  uint64_t wire_old = 0;
  int const e = Posix::itas_sigprocmask(itas(), own_thread(), wire_how, set ? &wire_set : nullptr, &wire_old);
  if (!e && old)
    *old = from_wire(wire_old);
  return result(e);
}

extern "C" int pthread_sigmask(int how, const sigset_t *set, sigset_t *old)
{
  return sigprocmask(how, set, old) ? errno : 0;
}

extern "C" int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
  int const wire = Posix::signal_to_wire(sig);
  if (!wire)
    return result(EINVAL);
  Posix::Wire_action a{}, o{};
  if (act)
    {
      uint64_t const m = to_wire(act->sa_mask);
      a = Posix::Wire_action{ uint32_t(uintptr_t(act->sa_handler)), uint32_t(act->sa_flags), 0, uint32_t(m),
                              uint32_t(m >> 32) };
    }
  int const e = Posix::itas_sigaction(itas(), wire, act ? &a : nullptr, &o);
  if (!e && old)
    {
      old->sa_handler = reinterpret_cast<_sig_func_ptr>(uintptr_t(o.handler));
      old->sa_flags = int(o.flags & ~Posix::Sa_restorer);
      old->sa_mask = from_wire(uint64_t(o.mask_lo) | uint64_t(o.mask_hi) << 32);
    }
  return result(e);
}

extern "C" int sigpending(sigset_t *set)
{
  if (!set)
    return result(EFAULT);
  uint64_t wire = 0;
  int const e = Posix::itas_sigpending(itas(), own_thread(), &wire);
  if (!e)
    *set = from_wire(wire);
  return result(e);
}

extern "C" int sigaltstack(const stack_t *ss, stack_t *old)
{
  Posix::Wire_stack n{}, o{};
  if (ss)
    n = Posix::Wire_stack{ uint32_t(uintptr_t(ss->ss_sp)), uint32_t(ss->ss_flags), uint32_t(ss->ss_size) };
  int const e = Posix::itas_sigaltstack(itas(), own_thread(), ss ? &n : nullptr, &o);
  if (!e && old)
    {
      old->ss_sp = reinterpret_cast<void *>(uintptr_t(o.sp));
      old->ss_flags = int(o.flags);
      old->ss_size = o.size;
    }
  return result(e);
}

namespace {

int itimer(int which, const struct itimerval *value, struct itimerval *old)
{
  Posix::Wire_itimer n{}, o{};
  if (value)
    n = Posix::Wire_itimer{ Posix::itimer_seconds(value->it_interval.tv_sec), int32_t(value->it_interval.tv_usec),
                            Posix::itimer_seconds(value->it_value.tv_sec), int32_t(value->it_value.tv_usec) };
  int const e = Posix::itas_itimer(itas(), which, value ? &n : nullptr, &o);
  if (!e && old)
    {
      old->it_interval.tv_sec = o.interval_s;
      old->it_interval.tv_usec = o.interval_us;
      old->it_value.tv_sec = o.value_s;
      old->it_value.tv_usec = o.value_us;
    }
  return result(e);
}

} // namespace

extern "C" int setitimer(int which, const struct itimerval *value, struct itimerval *old)
{
  if (!value)
    return result(EFAULT);
  return itimer(which, value, old);
}

extern "C" int getitimer(int which, struct itimerval *value) { return itimer(which, nullptr, value); }
