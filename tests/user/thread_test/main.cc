// The thread library on the board, as the root task next to the root pager: each
// case prints "thread-test: <case>: ok" or what it saw instead.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <stdexcept>

#include "posix/signal_calls.h"
#include "sys/env.h"
#include "sys/sys.h"
#include "../common/verdict.h"

namespace {

constexpr Verdict verdict{"thread-test"};

long long now_us() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

timespec in_ms(long ms) {
  long long t = now_us() + ms * 1000;
  return timespec{time_t(t / 1000000), long(t % 1000000) * 1000};
}

// The clock the timed waits read is the kernel info page's, from the root pager; a
// program the root task started has it already.
void map_kip() {
  if (Tavo::kip())
    return;
  enum : qb_umword_t { Kalvo_map_kip = 0xffffffa0, Pager = 0x4000 };
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Kalvo_map_kip;
  u->buf_desc = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
  int r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_KALVO, 1, 0, 0), Pager | QB_OP_CALL), u);
  u->br[0] = 0;
  auto *kip = reinterpret_cast<Qb::Kip *>(u->mr[0] & QB_FPAGE_ADDR_MASK);
  if (r >= 0 && kip && kip->magic == Qb::Kip::Magic)
    Tavo::set_kip(kip);
  else
    printf("thread-test: no kernel info page (%d)\n", r);
}

void *answer(void *arg) { return reinterpret_cast<void *>(reinterpret_cast<long>(arg) + 1); }

void join_value() {
  pthread_t t;
  int r = pthread_create(&t, nullptr, answer, reinterpret_cast<void *>(41));
  void *v = nullptr;
  int j = r ? -1 : pthread_join(t, &v);
  verdict("join value", r == 0 && j == 0 && v == reinterpret_cast<void *>(42), "create %d join %d value %p",
          r, j, v);
}

void bad_handles() {
  int a = pthread_join(0x1234, nullptr), b = pthread_detach(0xdead0000), c = pthread_join(pthread_self(), nullptr);
  pthread_t t;
  pthread_create(&t, nullptr, answer, nullptr);
  int d = pthread_join(t, nullptr), e = pthread_join(t, nullptr);
  verdict("bad handles", a == ESRCH && b == ESRCH && c == EDEADLK && d == 0 && e == ESRCH, "%d %d %d %d %d", a, b,
          c, d, e);
}

enum { Joined_threads = 1000, Detached_threads = 1000, Throws = 100000 };

void many_joined() {
  int bad = 0;
  for (long i = 0; i < Joined_threads && !bad; ++i) {
    pthread_t t;
    void *v = nullptr;
    if (pthread_create(&t, nullptr, answer, reinterpret_cast<void *>(i)) || pthread_join(t, &v) ||
        v != reinterpret_cast<void *>(i + 1))
      bad = int(i) + 1;
  }
  verdict("joined threads", !bad, "thread %d failed", bad - 1);
}

volatile int detached_done;
void *count_up(void *) {
  __atomic_add_fetch(&detached_done, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

void many_detached() {
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  int failed = 0;
  for (int i = 0; i < Detached_threads; ++i) {
    pthread_t t;
    if (pthread_create(&t, &a, count_up, nullptr))
      ++failed;
    // A detached thread that ended is freed by the next creation.
    while (detached_done < i + 1 - failed)
      qb_usleep(0);
  }
  verdict("detached threads", !failed && detached_done == Detached_threads, "failed %d, ran %d", failed, detached_done);
}

void *give_back(void *arg) { return arg; }

// Detaching a thread that already ended gives it back: the handle is gone, and the
// threads, one after the other, never run out of UTCBs.
void detached_after_end() {
  int failed = 0, refused = 0, freed = 0;
  for (int i = 0; i < 100; ++i) {
    pthread_t t;
    if (pthread_create(&t, nullptr, give_back, nullptr)) {
      ++failed;
      continue;
    }
    qb_usleep(2000);
    refused += pthread_detach(t) != 0;
    int r = EINVAL;
    for (int wait = 0; wait < 200 && r == EINVAL; ++wait) {
      r = pthread_join(t, nullptr);
      if (r == EINVAL)
        qb_usleep(1000);
    }
    freed += r == ESRCH;
  }
  verdict("detach after the end", !failed && !refused && freed == 100, "failed %d, refused %d, freed %d", failed,
          refused, freed);
}

pthread_mutex_t counter_lock = PTHREAD_MUTEX_INITIALIZER;
long counter;
void *add_many(void *) {
  for (int i = 0; i < 20000; ++i) {
    pthread_mutex_lock(&counter_lock);
    long v = counter;
    if (i % 256 == 0)
      qb_usleep(0);
    counter = v + 1;
    pthread_mutex_unlock(&counter_lock);
  }
  return nullptr;
}

void contended_mutex() {
  pthread_t t[3];
  int r = 0;
  for (auto &x : t)
    r |= pthread_create(&x, nullptr, add_many, nullptr);
  add_many(nullptr);
  for (auto &x : t)
    r |= pthread_join(x, nullptr);
  verdict("mutex", r == 0 && counter == 80000, "result %d, counter %ld", r, counter);
}

// Waiters on a held mutex wake by priority, and among equals the one that has waited
// longest first: two at 5 and two at 10, each started above main so that it is queued
// before the next.
pthread_mutex_t order_lock = PTHREAD_MUTEX_INITIALIZER;
int woke[4];
volatile int woke_n;

void *take_in_turn(void *arg) {
  pthread_mutex_lock(&order_lock);
  woke[woke_n] = int(reinterpret_cast<intptr_t>(arg));
  woke_n = woke_n + 1;
  pthread_mutex_unlock(&order_lock);
  return nullptr;
}

pthread_t waiter_at(int prio, int id) {
  pthread_attr_t a;
  pthread_attr_init(&a);
  sched_param const p{prio};
  pthread_attr_setinheritsched(&a, 1);
  pthread_attr_setschedpolicy(&a, 6);
  pthread_attr_setschedparam(&a, &p);
  pthread_t t{};
  pthread_create(&t, &a, take_in_turn, reinterpret_cast<void *>(intptr_t(id)));
  qb_usleep(20000);
  return t;
}

void wake_order() {
  pthread_mutex_lock(&order_lock);
  pthread_t const t[] = {waiter_at(5, 1), waiter_at(10, 2), waiter_at(5, 3), waiter_at(10, 4)};
  int const queued = woke_n;
  pthread_mutex_unlock(&order_lock);
  for (pthread_t x : t)
    pthread_join(x, nullptr);
  verdict("wake order", queued == 0 && woke_n == 4 && woke[0] == 2 && woke[1] == 4 && woke[2] == 1 && woke[3] == 3,
          "%d before the unlock, then %d %d %d %d", queued, woke[0], woke[1], woke[2], woke[3]);
}

void mutex_kinds() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_t chk;
  pthread_mutex_init(&chk, &a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t rec;
  pthread_mutex_init(&rec, &a);
  int l1 = pthread_mutex_lock(&chk), l2 = pthread_mutex_lock(&chk);
  int r1 = pthread_mutex_lock(&rec), r2 = pthread_mutex_lock(&rec);
  int u1 = pthread_mutex_unlock(&rec), u2 = pthread_mutex_unlock(&rec), u3 = pthread_mutex_unlock(&rec);
  int u4 = pthread_mutex_unlock(&chk), u5 = pthread_mutex_unlock(&chk);
  verdict("mutex kinds", !l1 && l2 == EDEADLK && !r1 && !r2 && !u1 && !u2 && u3 == EPERM && !u4 && u5 == EPERM,
          "%d %d %d %d %d %d %d %d %d", l1, l2, r1, r2, u1, u2, u3, u4, u5);
}

pthread_mutex_t cond_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
volatile bool go;
void *broadcaster(void *) {
  qb_usleep(50000);
  pthread_mutex_lock(&cond_lock);
  go = true;
  pthread_mutex_unlock(&cond_lock);
  pthread_cond_broadcast(&cond);
  return nullptr;
}

void timed_wait() {
  pthread_mutex_lock(&cond_lock);
  long long start = now_us();
  timespec t = in_ms(200);
  int r = pthread_cond_timedwait(&cond, &cond_lock, &t);
  long long waited = now_us() - start;
  pthread_mutex_unlock(&cond_lock);
  verdict("timed wait times out", r == ETIMEDOUT && waited >= 195000 && waited < 2000000,
          "result %d after %lld us", r, waited);

  pthread_t b;
  pthread_create(&b, nullptr, broadcaster, nullptr);
  pthread_mutex_lock(&cond_lock);
  start = now_us();
  t = in_ms(5000);
  r = 0;
  while (!go && r == 0)
    r = pthread_cond_timedwait(&cond, &cond_lock, &t);
  waited = now_us() - start;
  pthread_mutex_unlock(&cond_lock);
  pthread_join(b, nullptr);
  verdict("timed wait wakes on broadcast", r == 0 && go && waited < 4000000, "result %d after %lld us", r,
          waited);
}

void *thrower(void *arg) {
  long *caught = static_cast<long *>(arg);
  for (int i = 0; i < Throws; ++i) {
    try {
      throw std::runtime_error(i % 2 ? "odd" : "even");
    } catch (std::runtime_error const &e) {
      if (strcmp(e.what(), i % 2 ? "odd" : "even") == 0)
        ++*caught;
    }
  }
  return nullptr;
}

// Two threads run the routine at once, each on its own argument, and are joined.
void run_two(void *(*routine)(void *), void *a, void *b) {
  pthread_t t1, t2;
  pthread_create(&t1, nullptr, routine, a);
  pthread_create(&t2, nullptr, routine, b);
  pthread_join(t1, nullptr);
  pthread_join(t2, nullptr);
}

void exceptions() {
  long a = 0, b = 0;
  run_two(thrower, &a, &b);
  verdict("exceptions", a == Throws && b == Throws, "caught %ld and %ld", a, b);
}

void *allocator(void *arg) {
  long *ok = static_cast<long *>(arg);
  for (int i = 0; i < 3000; ++i) {
    size_t n = 16 + (i * 37) % 500;
    unsigned char *p = static_cast<unsigned char *>(malloc(n));
    if (!p)
      continue;
    memset(p, i & 0xff, n);
    bool same = true;
    for (size_t k = 0; k < n; ++k)
      same &= p[k] == (i & 0xff);
    free(p);
    *ok += same;
  }
  return nullptr;
}

// Two threads printing at once: every character of every line reaches the console
// exactly once (the scenario counts them), whatever the order of the lines.
enum { Print_lines = 5000, Print_width = 40 };

void *print_lines(void *arg) {
  char line[Print_width + 1];
  memset(line, *static_cast<char const *>(arg), Print_width);
  line[Print_width] = 0;
  for (int i = 0; i < Print_lines; ++i)
    printf("%s\n", line);
  return nullptr;
}

void printing() {
  static char x = 'x', z = 'z';
  pthread_t a, b;
  int const ra = pthread_create(&a, nullptr, print_lines, &x);
  int const rb = pthread_create(&b, nullptr, print_lines, &z);
  if (!ra)
    pthread_join(a, nullptr);
  if (!rb)
    pthread_join(b, nullptr);
  fflush(stdout);
  verdict("printing", !ra && !rb, "create %d %d", ra, rb);
}

void allocations() {
  long a = 0, b = 0;
  run_two(allocator, &a, &b);
  verdict("allocations", a == 3000 && b == 3000, "intact %ld and %ld", a, b);
}

void semaphores() {
  sem_t s;
  sem_init(&s, 0, 0);
  timespec t = in_ms(50);
  int r = sem_timedwait(&s, &t);
  int e = errno;
  sem_post(&s);
  int r2 = sem_wait(&s);
  verdict("semaphore", r == -1 && e == ETIMEDOUT && r2 == 0, "%d/%d %d", r, e, r2);
}

// Cancellation: of a thread waiting on a condition, at an explicit cancellation point,
// held off while disabled, and asynchronous in a loop without any.
pthread_mutex_t cancel_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t never = PTHREAD_COND_INITIALIZER;
volatile int cancel_go;
volatile unsigned spins;

void *cond_waiter(void *) {
  pthread_mutex_lock(&cancel_lock);
  for (;;)
    pthread_cond_wait(&never, &cancel_lock);
}

void *test_point(void *) {
  for (;;) {
    pthread_testcancel();
    qb_usleep(1000);
  }
}

void *held_off(void *) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  while (!cancel_go)
    qb_usleep(1000);
  pthread_testcancel();  // disabled: no effect
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_testcancel();
  return nullptr;
}

// Its sleeps are no cancellation points: only the asynchronous cancellation ends it.
void *spinner(void *) {
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  for (;;) {
    spins = spins + 1;
    qb_usleep(1000);
  }
}

// low: the thread runs at the lowest priority, so that it is still on its way to its
// end when the test goes on (the next creation must not wait for it).
void *cancelled(void *(*routine)(void *), bool go_after, bool low = false) {
  pthread_t t;
  void *value = nullptr;
  cancel_go = 0;
  pthread_attr_t low_prio;
  pthread_attr_init(&low_prio);
  sched_param const lowest{1};
  pthread_attr_setinheritsched(&low_prio, 1);
  pthread_attr_setschedpolicy(&low_prio, 6);
  pthread_attr_setschedparam(&low_prio, &lowest);
  pthread_create(&t, low ? &low_prio : nullptr, routine, nullptr);
  qb_usleep(20000);
  pthread_cancel(t);
  if (go_after)
    cancel_go = 1;
  pthread_join(t, &value);
  return value;
}

void cancellation() {
  void *const waiter = cancelled(cond_waiter, false);
  void *const point = cancelled(test_point, false);
  void *const held = cancelled(held_off, true);
  void *const async = cancelled(spinner, false, true);
  int const bad = pthread_cancel(0x1234);
  verdict("cancellation",
          waiter == PTHREAD_CANCELED && point == PTHREAD_CANCELED && held == PTHREAD_CANCELED &&
              async == PTHREAD_CANCELED && spins > 0 && bad == ESRCH,
          "waiter %p, test point %p, held off %p, asynchronous %p after %u spins, bad handle %d", waiter, point,
          held, async, spins, bad);
}

// A function-local static whose constructor takes long enough for a second thread to
// arrive while it runs.
int constructions;
struct Slow {
  int value;
  Slow() {
    ++constructions;
    qb_usleep(50000);
    value = 42;
  }
};

int slow_value() {
  static Slow s;
  return s.value;
}

void *static_user(void *arg) {
  *static_cast<int *>(arg) = slow_value();
  return nullptr;
}

void statics() {
  int a = 0, b = 0;
  run_two(static_user, &a, &b);
  verdict("static init", constructions == 1 && a == 42 && b == 42, "%d constructions, values %d and %d",
          constructions, a, b);
}

// An ending thread is past cancellation: a test point in a key's destructor does not
// turn its pthread_exit value into PTHREAD_CANCELED.
pthread_key_t test_point_key;

void test_point_destructor(void *) { pthread_testcancel(); }

void *exit_while_cancelled(void *) {
  pthread_setspecific(test_point_key, reinterpret_cast<void *>(1));
  pthread_cancel(pthread_self());
  pthread_exit(reinterpret_cast<void *>(33));
}

void exit_value_kept() {
  void *v = nullptr;
  pthread_t t;
  int const k = pthread_key_create(&test_point_key, test_point_destructor);
  int const c = k ? -1 : pthread_create(&t, nullptr, exit_while_cancelled, nullptr);
  if (!c)
    pthread_join(t, &v);
  if (!k)
    pthread_key_delete(test_point_key);
  verdict("exit value past a cancellation", !k && !c && v == reinterpret_cast<void *>(33), "key %d create %d value %p",
          k, c, v);
}

// Thread-local data starts as the program has it in every new thread, whatever the
// thread before it on the same kernel thread left there.
__thread int tls_value = 5;

void *change_tls(void *) {
  int const was = tls_value;
  tls_value = 9;
  return reinterpret_cast<void *>(was);
}

void *read_tls(void *) { return reinterpret_cast<void *>(tls_value); }

void fresh_thread_locals() {
  void *first = nullptr, *second = nullptr;
  pthread_t t;
  int c = pthread_create(&t, nullptr, change_tls, nullptr);
  if (!c)
    pthread_join(t, &first);
  qb_usleep(20000);  // it is in its last sleep now
  c |= pthread_create(&t, nullptr, read_tls, nullptr);
  if (!c)
    pthread_join(t, &second);
  verdict("thread locals start fresh", !c && first == reinterpret_cast<void *>(5) && second == reinterpret_cast<void *>(5),
          "create %d, first saw %p, next saw %p", c, first, second);
}

// A thread that ends inside a once-routine leaves the control to the next caller,
// which runs its own routine instead of waiting for ever.
pthread_once_t exit_once = PTHREAD_ONCE_INIT;
volatile int once_runs;
sem_t once_seen;

void exit_in_once() {
  once_runs = once_runs + 1;
  pthread_exit(nullptr);
}

void count_once() { once_runs = once_runs + 1; }

void *once_exiter(void *) {
  pthread_once(&exit_once, exit_in_once);
  return reinterpret_cast<void *>(1);
}

void *once_again(void *) {
  pthread_once(&exit_once, count_once);
  sem_post(&once_seen);
  return nullptr;
}

void once_after_exit() {
  pthread_t a, b;
  void *v = reinterpret_cast<void *>(1);
  int const c = pthread_create(&a, nullptr, once_exiter, nullptr);
  if (!c)
    pthread_join(a, &v);
  sem_init(&once_seen, 0, 0);
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_create(&b, &detached, once_again, nullptr);
  timespec t = in_ms(2000);
  int const r = sem_timedwait(&once_seen, &t);
  verdict("once after an exit", !c && v == nullptr && r == 0 && once_runs == 2, "exit value %p, wait %d, %d runs", v,
          r, int(once_runs));
}

#ifdef THREAD_TEST_AS_INIT
// The region or area of the task's map that holds addr, or the next one above it.
bool map_entry(bool area, qb_umword_t addr, qb_umword_t *start, qb_umword_t *end) {
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = area ? 6 : 5;
  u->mr[1] = addr;
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(0x4005, 2, 0, 0), (Tavo::env()->rm & QB_CAP_MASK) | QB_OP_CALL);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) <= 0 || qb_msg_tag_words(t) < 2)
    return false;
  *start = u->mr[0];
  *end = u->mr[1];
  return true;
}

// The stack of a thread lies in a region of its own whose page below is reserved but
// attached to nothing.
void *stack_layout(void *arg) {
  int here = 0;
  qb_umword_t const sp = reinterpret_cast<qb_umword_t>(&here);
  qb_umword_t s = 0, e = 0, as = 0, ae = 0, gs = 0, ge = 0;
  bool const in_region = map_entry(false, sp, &s, &e) && s <= sp && sp <= e;
  bool const guard_reserved = in_region && map_entry(true, s - 4096, &as, &ae) && as <= s - 4096 && s - 4096 <= ae;
  bool const guard_free = in_region && (!map_entry(false, s - 4096, &gs, &ge) || gs > s - 4096);
  snprintf(static_cast<char *>(arg), 96, "%d %d %d [%lx, %lx] area [%lx, %lx]", in_region, guard_reserved, guard_free,
           (unsigned long)s, (unsigned long)e, (unsigned long)as, (unsigned long)ae);
  return reinterpret_cast<void *>(in_region && guard_reserved && guard_free && e + 1 - s == 0x1fe000);
}

// A thread with the default attributes checks the layout of its stack.
void default_stack(const char *name) {
  char seen[96] = {};
  pthread_t t;
  void *ok = nullptr;
  pthread_create(&t, nullptr, stack_layout, seen);
  pthread_join(t, &ok);
  verdict(name, ok != nullptr, "%s", seen);
}

void guarded_stack() { default_stack("guarded stack"); }

// ---- signals, from the runtime's signal service ----------------------------
// A handler gets the C library's signal number, the siginfo (signal, errno, code,
// address as the wire counts them) and the frame, which holds the interrupted
// registers (pc at word 23, cpsr at word 24) that the return restores.
enum : int { Sa_onstack = 0x08000000 };

struct Seen {
  volatile int count;
  int sig;
  uint32_t info[4];
  uint32_t frame, pc;
};
Seen seen;

void on_signal(int sig, void *info, void *frame) {
  Seen &s = seen;
  s.count = s.count + 1;
  s.sig = sig;
  memcpy(s.info, info, sizeof s.info);
  s.frame = uint32_t(uintptr_t(frame));
  uint32_t *regs = static_cast<uint32_t *>(frame);
  s.pc = regs[23];
  // A fault resumes after the faulting instruction.
  if (sig == SIGILL || sig == SIGSEGV)
    regs[23] += (regs[24] & 0x20) ? 2 : 4;
}

int catch_signal(int sig, int flags) {
  struct sigaction sa {};
  sa.sa_handler = reinterpret_cast<_sig_func_ptr>(reinterpret_cast<uintptr_t>(&on_signal));
  sa.sa_flags = flags;
  return sigaction(sig, &sa, nullptr);
}

[[gnu::noinline]] uint32_t undefined_instruction() {
  uint32_t at;
  asm volatile("adr %0, 1f\n1: udf #0" : "=r"(at));
  return at;
}

[[gnu::noinline]] uint32_t null_load() {
  uint32_t at, v;
  asm volatile("adr %0, 1f\n mov %1, #0\n1: ldr %1, [%1]" : "=&r"(at), "=&r"(v) : : "memory");
  return at;
}

// The C library is Thumb code: a fault there interrupts the thread in Thumb state,
// and its handler still runs (the trampoline is ARM code) and resumes it in Thumb.
[[gnu::noinline, gnu::target("thumb")]] uint32_t thumb_null_load() {
  uint32_t at, v;
  asm volatile("movw %0, #:lower16:1f\n movt %0, #:upper16:1f\n movs %1, #0\n1: ldr %1, [%1]"
               : "=&r"(at), "=&l"(v)
               :
               : "memory", "cc");
  return at;
}

// A caught fault resumes after the faulting instruction once the handler moves the pc.
void caught_faults() {
  struct Case {
    const char *name;
    int sig;
    uint32_t (*fault)();
    uint32_t wire, code;
    bool addr_is_pc;
  };
  const Case cases[] = {
      {"sigill handler resumes", SIGILL, undefined_instruction, 4, 1, true},
      {"sigsegv handler resumes", SIGSEGV, null_load, 11, 2, false},
      {"sigsegv handler resumes in thumb code", SIGSEGV, thumb_null_load, 11, 2, false},
  };
  for (const Case &c : cases) {
    seen = Seen{};
    int const r = catch_signal(c.sig, 0);
    uint32_t const at = c.fault();
    uint32_t const addr = c.addr_is_pc ? at : 0;
    struct sigaction dfl {};
    sigaction(c.sig, &dfl, nullptr);
    verdict(c.name,
            r == 0 && seen.count == 1 && seen.sig == c.sig && seen.info[0] == c.wire && seen.info[2] == c.code &&
                seen.info[3] == addr && seen.pc == at,
            "r %d count %d sig %d info %lu/%lu/%lx pc %lx at %lx", r, seen.count, seen.sig,
            (unsigned long)seen.info[0], (unsigned long)seen.info[2], (unsigned long)seen.info[3],
            (unsigned long)seen.pc, (unsigned long)at);
  }
}

alignas(8) unsigned char alt_stack[8192];

void alternate_stack() {
  seen = Seen{};
  stack_t small{alt_stack, 0, 2047};
  errno = 0;
  int const refused = sigaltstack(&small, nullptr);
  int const refused_errno = errno;
  stack_t ss{alt_stack, 0, sizeof alt_stack}, old{};
  int const r = sigaltstack(&ss, &old) | catch_signal(SIGILL, Sa_onstack);
  undefined_instruction();
  uint32_t const top = uint32_t(uintptr_t(alt_stack + sizeof alt_stack)) & ~7u;
  uint32_t const want = (top - 1264) & ~7u;
  stack_t off{nullptr, SS_DISABLE, 0};
  sigaltstack(&off, nullptr);
  struct sigaction dfl {};
  sigaction(SIGILL, &dfl, nullptr);
  verdict("alternate stack frame",
          refused == -1 && refused_errno == EINVAL && r == 0 && old.ss_flags == SS_DISABLE && seen.count == 1 &&
              seen.frame == want,
          "2047: %d/%d, r %d old flags %d count %d frame %lx want %lx", refused, refused_errno, r, old.ss_flags,
          seen.count, (unsigned long)seen.frame, (unsigned long)want);
}

bool wait_count(int n, long ms) {
  long long const until = now_us() + ms * 1000;
  while (seen.count < n && now_us() < until)
    qb_usleep(5000);
  return seen.count >= n;
}

void interval_timer() {
  seen = Seen{};
  int const r = catch_signal(SIGALRM, 0);
  itimerval bad{{0, 0}, {0, 1000000}};
  errno = 0;
  int const refused = setitimer(ITIMER_REAL, &bad, nullptr);
  int const refused_errno = errno;
  itimerval v{{0, 500000}, {1, 0}}, now{};
  long long const start = now_us();
  int const set = setitimer(ITIMER_REAL, &v, nullptr);
  wait_count(1, 3000);
  long long const first = now_us() - start;
  bool const fired = wait_count(5, 5000);
  getitimer(ITIMER_REAL, &now);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  int const after = seen.count;
  qb_usleep(700000);
  verdict("setitimer fires 5 times",
          r == 0 && refused == -1 && refused_errno == EINVAL && set == 0 && fired && first >= 1000000 &&
              seen.sig == SIGALRM && now.it_interval.tv_sec == 0 && now.it_interval.tv_usec == 500000 &&
              seen.count == after,
          "r %d bad %d/%d set %d count %d first %lld us interval %ld.%06ld then %d", r, refused, refused_errno, set,
          seen.count, first, (long)now.it_interval.tv_sec, (long)now.it_interval.tv_usec, seen.count);
}

void blocked_alarm() {
  seen = Seen{};
  sigset_t alrm, old;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  int const r = catch_signal(SIGALRM, 0) | sigprocmask(SIG_BLOCK, &alrm, &old);
  // Several periods while blocked: one instance stays pending.
  itimerval v{{0, 100000}, {0, 100000}}, off{};
  setitimer(ITIMER_REAL, &v, nullptr);
  qb_usleep(550000);
  setitimer(ITIMER_REAL, &off, nullptr);
  int const while_blocked = seen.count;
  sigset_t pending;
  sigemptyset(&pending);
  int const p = sigpending(&pending);
  sigprocmask(SIG_UNBLOCK, &alrm, nullptr);
  wait_count(1, 500);
  qb_usleep(200000);
  verdict("blocked sigalrm arrives once",
          r == 0 && while_blocked == 0 && p == 0 && pending == alrm && seen.count == 1 && seen.sig == SIGALRM,
          "r %d while blocked %d pending %d/%lx after %d", r, while_blocked, p, (unsigned long)pending, seen.count);
}

// Threads are registered with the runtime's signal service: a new one answers its
// own mask requests there and starts with its creator's mask.
void *own_mask(void *arg) {
  sigset_t now;
  sigemptyset(&now);
  int const r = pthread_sigmask(SIG_BLOCK, nullptr, &now);
  *static_cast<int *>(arg) = r ? -r : sigismember(&now, SIGUSR1);
  return nullptr;
}

void registered_threads() {
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  int const b = pthread_sigmask(SIG_BLOCK, &usr1, &before);
  int seen[2] = {-1, -1};
  pthread_t t[2];
  for (int i = 0; i < 2; ++i) {
    pthread_create(&t[i], nullptr, own_mask, &seen[i]);
    pthread_join(t[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    qb_usleep(20000);  // the ended thread reaches its last sleep and is taken again
  }
  // The second thread runs on the first one's parked kernel thread, made after the
  // creator unblocked SIGUSR1 again.
  verdict("registered threads", b == 0 && seen[0] == 1 && seen[1] == 0, "block %d, threads saw %d %d", b, seen[0],
          seen[1]);
}

// Setting up a thread the signal service has already is refused (the kernel binds a
// thread once), and the service keeps what it knows of it: its signals still get
// frames with its own UTCB, not the one the refused request named.
void known_thread_set_up_again() {
  seen = Seen{};
  qb_cap_sel_t const self = qb_cap_sel_t(pthread_thread_cap(pthread_self()));
  int const e = Posix::itas_setup_child_thread(Tavo::env()->itas, self, self, 0x10);
  int const r = catch_signal(SIGILL, 0);
  uint32_t const at = undefined_instruction();
  struct sigaction dfl {};
  sigaction(SIGILL, &dfl, nullptr);
  verdict("known thread set up again", e != 0 && r == 0 && seen.count == 1 && seen.pc == at,
          "error %d r %d count %d pc %lx at %lx", e, r, seen.count, (unsigned long)seen.pc, (unsigned long)at);
}

// More threads at once than the task's first UTCB page holds: the library adds UTCB
// memory to the task.
sem_t crowd_go;

void *crowd_member(void *arg) {
  sem_wait(&crowd_go);
  return arg;
}

void crowd() {
  enum { N = 20 };
  sem_init(&crowd_go, 0, 0);
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 0x4000);
  pthread_t t[N];
  int made = 0, first_err = 0;
  while (made < N) {
    int const r = pthread_create(&t[made], &small, crowd_member, reinterpret_cast<void *>(made + 1));
    if (r) {
      first_err = r;
      break;
    }
    ++made;
  }
  for (int i = 0; i < made; ++i)
    sem_post(&crowd_go);
  int right = 0;
  for (int i = 0; i < made; ++i) {
    void *v = nullptr;
    right += pthread_join(t[i], &v) == 0 && v == reinterpret_cast<void *>(i + 1);
  }
  verdict("threads at once", made == N && right == N, "made %d (error %d), %d joined right", made, first_err, right);
}

// The crowd left threads that ended on small stacks of their own: a thread asking for
// the default stack runs on no such stack.
void stack_after_small() {
  qb_usleep(20000);  // the crowd is in its last sleep now
  default_stack("stack as asked after a smaller one");
}

// At exit the other threads stop: a thread allocating without end (often holding the
// allocator's lock) neither goes on nor keeps the exit handlers from allocating.
volatile unsigned allocs;

void *endless_allocs(void *) {
  for (;;) {
    free(malloc(48));
    allocs = allocs + 1;
  }
}

// Registered before the first thread, so it runs after the thread library's handler.
void stopped_at_exit() {
  unsigned const before = allocs;
  qb_usleep(50000);
  void *p = malloc(100);
  verdict("threads stopped at exit", before != 0 && allocs == before && p != nullptr, "allocs %u then %u", before,
          unsigned(allocs));
  fflush(stdout);
}

void *exit_five(void *) {
  fflush(stdout);
  exit(5);
}
#else
// The main thread's pthread_exit ends the program only once the others have ended,
// a joinable one nobody joins and a detached one.
int ended_after_main;

void *outlive_main(void *arg) {
  qb_usleep(reinterpret_cast<uintptr_t>(arg));
  __atomic_add_fetch(&ended_after_main, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

void main_exit_seen() {
  int const n = __atomic_load_n(&ended_after_main, __ATOMIC_SEQ_CST);
  verdict("main exits after the others", n == 2, "%d of 2 threads had ended", n);
  fflush(stdout);
}

// Another thread joins the main thread, which ended with pthread_exit, and goes on
// making threads; the program ends once it has ended too.
void *join_main(void *arg) {
  void *v = nullptr;
  int const j = pthread_join(reinterpret_cast<pthread_t>(arg), &v);
  pthread_t t;
  void *w = nullptr;
  int const c = pthread_create(&t, nullptr, answer, reinterpret_cast<void *>(1));
  int const k = c ? -1 : pthread_join(t, &w);
  verdict("main thread joined", j == 0 && v == reinterpret_cast<void *>(77) && !c && !k && w == reinterpret_cast<void *>(2),
          "join %d value %p, then create %d join %d value %p", j, v, c, k, w);
  return nullptr;
}

void main_exit() {
  pthread_t j;
  pthread_create(&j, nullptr, join_main, reinterpret_cast<void *>(pthread_self()));
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_t t, d;
  pthread_create(&t, nullptr, outlive_main, reinterpret_cast<void *>(300000));
  pthread_create(&d, &detached, outlive_main, reinterpret_cast<void *>(150000));
  pthread_exit(reinterpret_cast<void *>(77));
}
#endif

}  // namespace

int main() {
#ifdef THREAD_TEST_AS_INIT
  atexit(stopped_at_exit);
#else
  atexit(main_exit_seen);
#endif
  printf("thread-test: start\n");
  map_kip();
  join_value();
  bad_handles();
  many_joined();
  many_detached();
  detached_after_end();
  contended_mutex();
  mutex_kinds();
  wake_order();
  timed_wait();
  exceptions();
  allocations();
  printing();
  semaphores();
  statics();
  cancellation();
  exit_value_kept();
  once_after_exit();
  fresh_thread_locals();
#ifdef THREAD_TEST_AS_INIT
  guarded_stack();
  caught_faults();
  alternate_stack();
  interval_timer();
  blocked_alarm();
  registered_threads();
  known_thread_set_up_again();
  crowd();
  stack_after_small();
#endif
  printf("thread-test: done\n");
#ifdef THREAD_TEST_AS_INIT
  // A thread's exit ends the whole program with its value.
  pthread_t t, s;
  pthread_create(&s, nullptr, endless_allocs, nullptr);
  while (!allocs)
    qb_usleep(1000);
  pthread_create(&t, nullptr, exit_five, nullptr);
  pthread_join(t, nullptr);
  printf("thread-test: still running after exit(5)\n");
#else
  main_exit();
#endif
  for (;;)
    qb_usleep(1000000);
}
