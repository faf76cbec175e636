// The thread library's kernel side on the board: a thread's descriptor is named by
// word 125 of its UTCB, and it waits on its own kernel semaphore.
#include <sys/time.h>

#include "internal.h"
#include "posix/start.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/sys.h"

namespace {

constexpr unsigned Descr_word = 1;  // thread word 1 = UTCB word 125

Pt_descr_rec main_descr;

}  // namespace

qb_cap_sel_t pt_new_semaphore() {
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    return QB_INVALID_CAP;
  Qb::Factory_create_msg m(Tavo::env()->factory, s, QB_FACTORY_KIND_SEMAPHORE);
  if (m.send() < 0) {
    Tavo::Util::cap_alloc().free(s);
    return QB_INVALID_CAP;
  }
  return s;
}

// Threads the library did not create (made directly with the kernel) get records of
// their own, so that two of them are never taken for one owner.
Pt_descr_rec foreign[16];
unsigned foreign_used;
bool main_taken;

Pt_descr pt_self() {
  qb_utcb_t *u = qb_utcb();
  Pt_descr d = reinterpret_cast<Pt_descr>(u->thread[Descr_word]);
  if (d && d->p_owner == &main_descr)
    return d;
  // The first thread that asks is the program's first thread (the C library's
  // start-up takes its locks before anything else runs).
  if (!__atomic_exchange_n(&main_taken, true, __ATOMIC_SEQ_CST)) {
    d = &main_descr;
    d->p_nextlive = d->p_prevlive = d;
    Tavo::Env *e = Tavo::env();
    d->p_thread_cap = e ? e->main_thread : QB_INVALID_CAP;
  } else {
    unsigned i = __atomic_fetch_add(&foreign_used, 1, __ATOMIC_SEQ_CST);
    // One more has no record to take: it stops here, after saying so, rather than
    // writing past the table when the debugger lets it go on.
    if (i >= sizeof(foreign) / sizeof(foreign[0])) {
      qb_enter_kdebug_text("pthread: too many threads the library did not create\n");
      qb_sleep_forever();
    }
    d = &foreign[i];
    d->p_thread_cap = QB_INVALID_CAP;
  }
  d->p_tid = reinterpret_cast<unsigned long>(u);
  d->p_priority = 2;
  d->p_policy = 6;
  d->p_owner = &main_descr;
  u->thread[Descr_word] = reinterpret_cast<qb_umword_t>(d);
  return d;
}

Pt_descr pt_main_descr() { return &main_descr; }
const void *pt_program_tag() { return &main_descr; }

// Made on first need (a program that never waits needs none), and at the latest when
// a second thread appears: a waker must never make a second one for the same thread.
qb_cap_sel_t pt_sem_of(Pt_descr d) {
  if (qb_cap_is_invalid(d->p_sem_cap) || !d->p_sem_cap)
    d->p_sem_cap = pt_new_semaphore();
  return d->p_sem_cap;
}

namespace {

qb_cap_sel_t sem_of(Pt_descr d) { return pt_sem_of(d); }

int down(Pt_descr self, qb_timeout_t to) {
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_SEMAPHORE_OP_DOWN;
  return qb_reply_result(
      qb_invoke(qb_msg_tag(QB_PROTO_SEMAPHORE, 1, 0, 0), (sem_of(self) & QB_CAP_MASK) | QB_OP_CALL, to), u);
}

}  // namespace

void pt_suspend(Pt_descr self) {
  while (down(self, qb_timeout_t{QB_TIMEOUT_NEVER}) < 0) {
  }
}

bool pt_timedsuspend(Pt_descr self, const struct timespec *abstime) {
  for (;;) {
    timeval now;
    gettimeofday(&now, nullptr);
    long long left = (long long)(abstime->tv_sec - now.tv_sec) * 1000000 +
                     (abstime->tv_nsec / 1000 - now.tv_usec);
    if (left <= 0)
      return false;
    int r = down(self, qb_sleep_timeout(qb_uint64_t(left)));
    if (r >= 0)
      return true;
    // The wait took the whole time left; any other failure looks at the clock again.
    if (r == -2000 - QB_IPC_RETIMEOUT)
      return false;
  }
}

void pt_restart(Pt_descr th) {
  // A trigger of the semaphore: send only, zero timeouts; a restart before the
  // suspend is kept in the semaphore's count.
  qb_invoke(qb_msg_tag(QB_PROTO_IRQ, 0, 0, 0), (sem_of(th) & QB_CAP_MASK) | QB_OP_SEND,
            qb_timeout_pair(qb_timeout_from_us(0), qb_timeout_from_us(0)));
}

void pt_yield() { qb_usleep(0); }

void pt_nanosleep(long ns) { qb_usleep(qb_uint64_t(ns) / 1000 + 1); }
