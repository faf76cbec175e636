// Threads of the program's own task: created by the calling thread with the kernel
// factory, registered with the runtime's signal service when there is one, on a UTCB
// of the task's UTCB area (grown a page at a time when full), a stack of their own
// above a guard page and a TLS block of their own; ended, their kernel thread is
// parked for the next one.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"
#include "ipc/clients.h"
#include "posix/signal_calls.h"
#include "posix/start.h"
#include "sys/counting_cap_alloc.h"
#include "sys/debugger.h"
#include "sys/env.h"
#include "sys/sys.h"

qb_cap_sel_t pt_new_semaphore();
void pt_stopped_entry();
qb_cap_sel_t pt_sem_of(Pt_descr d);
Pt_descr pt_main_descr();
const void *pt_program_tag();

namespace {

constexpr unsigned In_use_word = 0, Descr_word = 1;  // UTCB words 124 and 125
constexpr size_t Default_stack = 64 * 1024;

// Creation, the live list and the UTCBs are guarded by one lock.
Pt_fastlock threads_lock;

constexpr size_t Page = 4096, Max_stack = 0x200000 - Page;
constexpr qb_umword_t Search_addr = 0x20000, In_area_rw = 0x40006;
// An area whose pages the kernel backs (UTCB memory), attached to no dataspace.
constexpr qb_umword_t Ku_mem_area = 0x800;

// UTCBs of ended threads; one is taken again once the kernel cleared its in-use word.
qb_utcb_t *retired[64];
unsigned retired_count;

// UTCBs of pages the library added to the task's UTCB memory, not handed out yet.
qb_utcb_t *grown[Page / Tavo::Env::Utcb_size];
unsigned grown_count;

bool own_region_map();

// The task's UTCB area is full: one more page of address space becomes UTCB memory
// (the kernel backs it), eight UTCBs at a time.
bool grow_utcbs() {
  if (!own_region_map())
    return false;
  Tavo::Env *e = Tavo::env();
  qb_addr_t page = 0;
  if (Tavo::Rm::reserve_area(e->rm, &page, Page, Search_addr | Ku_mem_area, 12) < 0)
    return false;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_ADD_KU_MEM;
  u->mr[1] = qb_fpage_mem(page, 12, QB_CAP_RIGHTS_RWS).raw;
  if (qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 2, 0, 0), (QB_BASE_TASK_CAP & QB_CAP_MASK) | QB_OP_CALL),
                      u) < 0) {
    Tavo::Rm::free_area(e->rm, page);
    return false;
  }
  for (qb_addr_t a = page + Page; a > page; a -= Tavo::Env::Utcb_size)
    grown[grown_count++] = reinterpret_cast<qb_utcb_t *>(a - Tavo::Env::Utcb_size);
  return true;
}

qb_utcb_t *take_utcb() {
  for (unsigned i = 0; i < retired_count; ++i)
    if (__atomic_load_n(&retired[i]->thread[In_use_word], __ATOMIC_SEQ_CST) == 0) {
      qb_utcb_t *u = retired[i];
      retired[i] = retired[--retired_count];
      return u;
    }
  Tavo::Env *e = Tavo::env();
  qb_addr_t area = e->utcb_area & QB_CAP_MASK;
  qb_addr_t end = area + (qb_addr_t(1) << ((e->utcb_area >> 6) & 0x3f));
  if (e->first_free_utcb == ~qb_addr_t(0) || e->first_free_utcb + Tavo::Env::Utcb_size > end) {
    if (!grown_count && !grow_utcbs())
      return nullptr;
    return grown[--grown_count];
  }
  qb_utcb_t *u = reinterpret_cast<qb_utcb_t *>(e->first_free_utcb);
  e->first_free_utcb += Tavo::Env::Utcb_size;
  return u;
}

// A thread's stack: a dataspace of its own attached above guard pages that stay
// reserved and unattached, so that running off its end faults instead of writing into
// whatever lies below. A program without a region map of its own (a root task) takes
// its stacks from the heap.
struct Thread_stack {
  void *base = nullptr;
  size_t size = 0;
  qb_addr_t area = 0;  // 0: from the heap
  qb_cap_sel_t ds = QB_INVALID_CAP;
};


bool own_region_map() {
  Tavo::Env *e = Tavo::env();
  return e && e->rm && !qb_cap_is_invalid(e->rm) && !qb_cap_is_invalid(e->mem_alloc);
}

size_t page_round(size_t n) { return (n + Page - 1) & ~(Page - 1); }

void free_stack(Thread_stack const &s) {
  if (!s.area) {
    free(s.base);
    return;
  }
  Tavo::Env *e = Tavo::env();
  if (s.base) {
    qb_cap_sel_t client;
    Tavo::Rm::detach(e->rm, reinterpret_cast<qb_addr_t>(s.base), 1, &client, QB_BASE_TASK_CAP, 2);
  }
  if (!qb_cap_is_invalid(s.ds))
    Tavo::Util::cap_alloc().free(s.ds, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  Tavo::Rm::free_area(e->rm, s.area);
}

size_t guard_size_for(size_t guard) {
  guard = page_round(guard);
  return guard >= Max_stack ? Page : guard;
}

// The bytes of stack a thread asking for `asked` gets.
size_t stack_size_for(size_t asked, size_t guard) {
  if (!own_region_map())
    return asked < Default_stack ? asked : Default_stack;
  size_t const size = page_round(asked), most = Max_stack - guard_size_for(guard);
  return size > most ? most : size;
}

bool alloc_stack(size_t asked, size_t guard, Thread_stack *s) {
  s->size = stack_size_for(asked, guard);
  if (!own_region_map()) {
    s->base = malloc(s->size);
    return s->base != nullptr;
  }
  guard = guard_size_for(guard);
  Tavo::Env *e = Tavo::env();
  if (Tavo::Rm::reserve_area(e->rm, &s->area, guard + s->size, Search_addr, 12) < 0) {
    s->area = 0;
    return false;
  }
  s->ds = Tavo::Util::cap_alloc().alloc();
  qb_addr_t at = s->area + guard;
  bool ok = !qb_cap_is_invalid(s->ds) && Tavo::Mem_alloc::alloc(e->mem_alloc, long(s->size), s->ds) >= 0 &&
            Tavo::Rm::attach_named(e->rm, &at, s->size, In_area_rw, s->ds | QB_CAP_RIGHT_R | QB_CAP_RIGHT_W, 0, 12,
                                   QB_INVALID_CAP, "[thread stack]", 0) >= 0;
  if (!ok) {
    free_stack(*s);
    *s = Thread_stack();
    return false;
  }
  s->base = reinterpret_cast<void *>(at);
  return true;
}

qb_cap_sel_t pager() {
  Tavo::Env *e = Tavo::env();
  return qb_cap_is_invalid(e->rm) || !e->rm ? qb_cap_sel_t(0x4000) : e->rm;
}

// A program whose runtime serves signals has its threads registered there: the
// runtime becomes their pager and exception handler (faults are reported as the first
// thread's are) and binds them to the task itself.
qb_cap_sel_t signal_service() {
  Tavo::Env *e = Tavo::env();
  return e && e->itas ? e->itas : QB_INVALID_CAP;
}

bool register_with_signal_service(Pt_descr creator, Pt_descr d) {
  qb_cap_sel_t const itas = signal_service();
  return !qb_cap_is_invalid(itas) && !qb_cap_is_invalid(creator->p_thread_cap) &&
         Posix::itas_setup_child_thread(itas, creator->p_thread_cap, d->p_thread_cap, d->p_tid) == 0;
}

void unregister(qb_cap_sel_t thread) { Posix::itas_remove_thread(signal_service(), thread); }

// A parked kernel thread started again stays registered; it starts with the mask of
// its new creator, not the one its last run left.
void inherit_signal_mask(Pt_descr creator, Pt_descr d) {
  qb_cap_sel_t const itas = signal_service();
  uint64_t mask = 0;
  if (!qb_cap_is_invalid(itas) && !qb_cap_is_invalid(creator->p_thread_cap) &&
      Posix::itas_sigprocmask(itas, creator->p_thread_cap, 0, nullptr, &mask) == 0)
    Posix::itas_sigprocmask(itas, d->p_thread_cap, 2, &mask, nullptr);
}

int thread_call(qb_cap_sel_t thread, unsigned words, unsigned items) {
  return qb_reply_result(
      qb_invoke(qb_msg_tag(QB_PROTO_THREAD, words, items, 0), (thread & QB_CAP_MASK) | QB_OP_CALL), qb_utcb());
}

// Without a signal service the library binds a new thread itself, paged by the
// program's region map.
int bind_to_task(qb_cap_sel_t thread, qb_utcb_t *utcb) {
  qb_utcb_t *m = qb_utcb();
  m->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_BIND_TASK;
  m->mr[1] = pager();
  m->mr[2] = 0;
  m->mr[3] = 0;
  m->mr[4] = 0;
  m->mr[5] = reinterpret_cast<qb_umword_t>(utcb);
  m->mr[6] = qb_map_item_ctl(0, 0);
  m->mr[7] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  return thread_call(thread, 6, 1);
}

struct Start_block {
  Pt_descr descr;
  void *tls;
};

// The new thread's first function: its UTCB words, then the user's routine.
[[noreturn]] void thread_start() {
  qb_utcb_t *u = qb_utcb();
  Pt_descr self = reinterpret_cast<Pt_descr>(u->thread[Descr_word]);
  __atomic_store_n(&u->thread[In_use_word], 1, __ATOMIC_SEQ_CST);
  __atomic_store_n(&self->p_parked, 0, __ATOMIC_SEQ_CST);
  pt_exit_thread(self->p_start(self->p_arg));
}

// Ended threads stay kernel threads, parked in their last sleep, and are started again
// for the next thread created: the kernel thread, its UTCB, stack and TLS block are
// used again (a handle names a UTCB, so a new thread may get an old one's handle).
Pt_descr idle_list;
// Detached threads that ended, made idle by the next thread that creates or joins.
Pt_descr reap_list;

void free_thread(Pt_descr d) {
  pt_lock(&threads_lock, nullptr);
  d->p_prevlive->p_nextlive = d->p_nextlive;
  d->p_nextlive->p_prevlive = d->p_prevlive;
  d->p_nextlive = d->p_prevlive = nullptr;
  d->p_nextreap = idle_list;
  idle_list = d;
  pt_unlock(&threads_lock);
}

// An ended thread already in its last sleep, whose stack holds at least `stack` bytes
// (a new thread never runs on less than it asked for). One still on its way there is
// left for later: waiting for it could wait for ever when it runs below the creator's
// priority.
Pt_descr take_idle(size_t stack) {
  pt_lock(&threads_lock, nullptr);
  Pt_descr *link = &idle_list;
  while (*link && (!__atomic_load_n(&(*link)->p_parked, __ATOMIC_SEQ_CST) || (*link)->p_stack_size < stack))
    link = &(*link)->p_nextreap;
  Pt_descr d = *link;
  if (d)
    *link = d->p_nextreap;
  pt_unlock(&threads_lock);
  return d;
}

void back_to_idle(Pt_descr d) {
  pt_lock(&threads_lock, nullptr);
  d->p_nextreap = idle_list;
  idle_list = d;
  pt_unlock(&threads_lock);
}

// A new TLS block for a parked thread, filled from the template; false (the old one
// kept) without memory.
bool fresh_tls(Pt_descr d) {
  void *tls = qb_tls_alloc();
  if (!tls || qb_tls_set(d->p_thread_cap, tls) < 0) {
    free(tls);
    return false;
  }
  free(d->p_tls);
  d->p_tls = tls;
  return true;
}

void reap() {
  pt_lock(&threads_lock, nullptr);
  Pt_descr list = reap_list;
  reap_list = nullptr;
  pt_unlock(&threads_lock);
  while (list) {
    Pt_descr next = list->p_nextreap;
    free_thread(list);
    list = next;
  }
}

// The live thread a handle names, found on the live list (a handle is never read as
// an address: it may be anything a caller passes).
Pt_descr descr_of(pthread_t handle) {
  if (!handle)
    return nullptr;
  Pt_descr m = pt_main_descr();
  pt_lock(&threads_lock, nullptr);
  Pt_descr found = m->p_tid == handle ? m : nullptr;
  for (Pt_descr t = m->p_nextlive; !found && t && t != m; t = t->p_nextlive)
    if (t->p_tid == handle)
      found = t;
  pt_unlock(&threads_lock);
  return found;
}

void link_live(Pt_descr d, Pt_descr self) {
  pt_lock(&threads_lock, self);
  Pt_descr main = pt_main_descr();
  d->p_nextlive = main->p_nextlive;
  d->p_prevlive = main;
  main->p_nextlive->p_prevlive = d;
  main->p_nextlive = d;
  pt_unlock(&threads_lock);
}

// Sends the thread to `pc` on `sp` (~0: the sp it has), out of any wait it is in; 0 or
// the error.
int redirect(qb_cap_sel_t thread, void (*pc)(), qb_umword_t sp) {
  qb_utcb_t *m = qb_utcb();
  m->mr[0] = QB_THREAD_OP_EX_REGS | QB_EX_REGS_CANCEL;
  m->mr[1] = reinterpret_cast<qb_umword_t>(pc);
  m->mr[2] = sp;
  return thread_call(thread, 3, 0);
}

// Sets the thread going at the entry on its stack, at its priority; 0 or the error.
int start_thread(Pt_descr d, pthread_t *handle) {
  *handle = d->p_tid;
  // A parked thread leaves its sleep.
  int r = redirect(d->p_thread_cap, thread_start, d->p_stack_top);
  if (r >= 0)
    r = qb_reply_result(qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, d->p_thread_cap | QB_CAP_RIGHTS_RWS,
                                                {0xff000000, 1, qb_umword_t(d->p_priority), 0}),
                        qb_utcb());
  return r < 0 ? r : 0;
}

// At the program's exit the other threads stop where they are (blocked or running),
// so that none goes on while the exit handlers and the streams are worked off.
void stop_thread(qb_cap_sel_t thread) { redirect(thread, pt_stopped_entry, ~qb_umword_t(0)); }

// Stops every live thread but `runner` (the thread doing this) and `spared`; from then
// on the C library's locks are not taken any more.
void stop_live_threads(Pt_descr runner, Pt_descr spared) {
  Pt_descr main = pt_main_descr();
  pt_lock(&threads_lock, runner);
  Pt_descr t = main;
  do {
    if (t != runner && t != spared && t->p_thread_cap && !qb_cap_is_invalid(t->p_thread_cap))
      stop_thread(t->p_thread_cap);
    t = t->p_nextlive;
  } while (t && t != main);
  __atomic_store_n(&pt_others_stopped, 1, __ATOMIC_RELEASE);
  pt_unlock(&threads_lock);
}

bool stop_through_manager(Pt_descr self, int code);

// The manager stops the others when there is one; else the exiting thread does.
void stop_other_threads(int code) {
  Pt_descr self = pt_self();
  if (!stop_through_manager(self, code))
    stop_live_threads(self, nullptr);
}

// The status exit() was called with, for the exit hook (recorded by a handler that
// runs before it).
int recorded_status;

void record_exit_status(int status, void *) { recorded_status = status; }

// Stops the other threads before the exit handlers registered earlier run.
void process_exit_hook(int status, void *) {
  if (!status)
    status = recorded_status;
  stop_other_threads(status);
}

}  // namespace

int pt_others_stopped;

extern "C" [[noreturn]] void pt_stopped_thread() { qb_sleep_forever(); }

[[gnu::naked]] void pt_stopped_entry() {
  asm volatile("bic sp, sp, #7\n\t"
               "b pt_stopped_thread");
}

namespace {

void raise_manager_prio(int prio);

// What a thread about to run takes from its attributes and its creator.
void take_run(Pt_descr d, Pt_attr const &a, Pt_descr creator, int prio, void *(*start)(void *), void *arg) {
  d->p_start = start;
  d->p_arg = arg;
  d->p_detached = a.__detachstate == PT_CREATE_DETACHED;
  d->p_priority = prio;
  d->p_policy = a.__inheritsched ? a.__schedpolicy : creator->p_policy;
}

// The attributes asked for, or the defaults without any.
Pt_attr attributes(Pt_attr const *asked) {
  Pt_attr a;
  if (asked)
    a = *asked;
  else
    pt_attr_init(&a);
  return a;
}

// Makes and starts a thread for `creator` (its priority and signal mask are inherited);
// `self` is the thread that runs this (the manager, or the creator before there is one).
int create_thread(Pt_descr self, Pt_descr creator, Pt_attr const &a, void *(*start)(void *), void *arg,
                  pthread_t *thread) {
  int prio = a.__inheritsched ? pt_priority_for_policy(a.__schedpolicy, a.__schedpriority, self->p_policy)
                              : creator->p_priority;
  if (prio < 0)
    prio = 2;
  raise_manager_prio(prio);
  if (Pt_descr r = take_idle(stack_size_for(a.__stacksize, a.__guardsize))) {
    // A parked kernel thread starts over at the entry, on its own stack, with thread-
    // local data as the program's template has it, not as the last thread left it.
    if (!fresh_tls(r)) {
      back_to_idle(r);
      return EAGAIN;
    }
    take_run(r, a, creator, prio, start, arg);
    r->p_terminated = 0;
    r->p_joining = nullptr;
    r->p_retval = nullptr;
    r->p_canceled = 0;
    r->p_cancelstate = PT_CANCEL_ENABLE;
    r->p_canceltype = PT_CANCEL_DEFERRED;
    r->p_cancel_cond = nullptr;
    r->p_woken = 0;
    r->p_nextlock = r->p_nextwaiting = r->p_nextreap = nullptr;
    inherit_signal_mask(creator, r);
    link_live(r, self);
    return start_thread(r, thread) ? EAGAIN : 0;
  }
  Pt_descr d = new Pt_descr_rec;
  d->p_owner = pt_program_tag();
  take_run(d, a, creator, prio, start, arg);
  Thread_stack st;
  bool const have_stack = alloc_stack(a.__stacksize, a.__guardsize, &st);
  void *stack = st.base;
  size_t const stack_size = st.size;
  void *tls = qb_tls_alloc();
  d->p_sem_cap = pt_new_semaphore();
  d->p_thread_cap = Tavo::Util::cap_alloc().alloc();
  pt_lock(&threads_lock, self);
  qb_utcb_t *u = take_utcb();
  pt_unlock(&threads_lock);
  bool registered = false;
  int err = !have_stack || !tls || !u || qb_cap_is_invalid(d->p_sem_cap) || qb_cap_is_invalid(d->p_thread_cap)
                ? EAGAIN
                : 0;
  if (!err) {
    Qb::Factory_create_msg m(Tavo::env()->factory, d->p_thread_cap, QB_FACTORY_KIND_THREAD);
    if (m.send() < 0)
      err = EAGAIN;
  }
  if (!err) {
    d->p_tid = reinterpret_cast<unsigned long>(u);
    d->p_tls = tls;
    d->p_stack = stack;
    d->p_stack_size = stack_size;
    u->thread[In_use_word] = 1;
    u->thread[Descr_word] = reinterpret_cast<qb_umword_t>(d);
    registered = register_with_signal_service(creator, d);
    if ((!registered && bind_to_task(d->p_thread_cap, u) < 0) || qb_tls_set(d->p_thread_cap, tls) < 0)
      err = EAGAIN;
  }
  if (!err) {
    d->p_stack_top = (reinterpret_cast<uintptr_t>(stack) + stack_size) & ~uintptr_t(15);
    link_live(d, self);
    if (start_thread(d, thread)) {
      free_thread(d);
      return EAGAIN;
    }
    return 0;
  }
  // Nothing runs yet: give everything back.
  if (registered)
    unregister(d->p_thread_cap);
  if (!qb_cap_is_invalid(d->p_thread_cap))
    Tavo::Util::cap_alloc().free(d->p_thread_cap, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  if (!qb_cap_is_invalid(d->p_sem_cap))
    Tavo::Util::cap_alloc().free(d->p_sem_cap, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  if (u) {
    u->thread[In_use_word] = 0;
    pt_lock(&threads_lock, self);
    retired[retired_count++ % 64] = u;
    pt_unlock(&threads_lock);
  }
  if (have_stack)
    free_stack(st);
  free(tls);
  delete d;
  return err;
}

// The manager thread ("pthread-mgr"): started by the first pthread_create, it creates
// every further thread and takes back detached threads that ended, on requests of the
// other threads. Its priority is raised to that of every thread it creates.
enum : qb_umword_t {
  Req_create = 0,
  Req_free = 1,
  Req_process_exit = 2,
  Req_main_waits = 3,
  Req_sem_post = 4,
  Req_debug = 5,
  Req_for_each = 7,
  Req_exited = 8
};
constexpr unsigned Req_words = 5;
constexpr size_t Manager_stack = 8160;
qb_cap_sel_t manager_cap = QB_INVALID_CAP;
Pt_descr manager_descr;
// The exit code of a program on its way out (set by the manager on the exit request).
int exit_code;
// The request in hand is a live thread's exit request: the others are stopped.
bool exit_requested;

bool have_manager() { return !qb_cap_is_invalid(__atomic_load_n(&manager_cap, __ATOMIC_ACQUIRE)); }

void raise_manager_prio(int prio) {
  if (!manager_descr || prio <= manager_descr->p_priority)
    return;
  manager_descr->p_priority = prio;
  qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, manager_descr->p_thread_cap | QB_CAP_RIGHTS_RWS,
                          {0xff000000, 1, qb_umword_t(prio), 0});
}

// The main thread ended with pthread_exit and waits until every other thread (the
// manager aside) has ended; the program then ends with exit(0).
int main_waits;

bool others_ended() {
  Pt_descr m = pt_main_descr();
  bool ended = true;
  pt_lock(&threads_lock, nullptr);
  for (Pt_descr t = m->p_nextlive; ended && t && t != m; t = t->p_nextlive)
    ended = t == manager_descr || __atomic_load_n(&t->p_terminated, __ATOMIC_SEQ_CST);
  pt_unlock(&threads_lock);
  return ended;
}

// Called whenever a thread ends and when the main thread starts waiting: both sides
// look after setting their own flag, so the last end cannot go unseen.
void wake_main_if_alone() {
  if (__atomic_load_n(&main_waits, __ATOMIC_SEQ_CST) && others_ended())
    pt_restart(pt_main_descr());
}

// 0, or the IPC error; a send of an ended thread waits for no answer.
int manager_request(Pt_descr self, qb_umword_t type, qb_umword_t a1, qb_umword_t a2, qb_umword_t a3, bool call) {
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = reinterpret_cast<qb_umword_t>(self);
  u->mr[1] = type;
  u->mr[2] = a1;
  u->mr[3] = a2;
  u->mr[4] = a3;
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(0, Req_words, 0, 0), (manager_cap & QB_CAP_MASK) | (call ? QB_OP_CALL : QB_OP_SEND));
  return qb_msg_tag_has_error(t) ? -int(u->error & QB_UTCB_ERROR_CODE_MASK) - 1 : 0;
}

// A request's descriptor is one of this program's live threads, or the request is
// dropped (any thread of the task may send the manager anything).
Pt_descr live_descr(qb_umword_t word) {
  Pt_descr m = pt_main_descr();
  Pt_descr found = nullptr;
  pt_lock(&threads_lock, manager_descr);
  for (Pt_descr t = m; t && !found; t = t->p_nextlive == m ? nullptr : t->p_nextlive)
    if (reinterpret_cast<qb_umword_t>(t) == word)
      found = t;
  pt_unlock(&threads_lock);
  return found;
}

// A thread that ended and that nobody joins any more is taken back (the detacher of
// an ended thread asks for it).
void free_if_ended(pthread_t handle) {
  Pt_descr d = descr_of(handle);
  if (!d || d == pt_main_descr() || d == manager_descr)
    return;
  pt_lock(&d->p_handle_lock, manager_descr);
  bool const ended = d->p_terminated && !d->p_joining;
  pt_unlock(&d->p_handle_lock);
  if (ended)
    free_thread(d);
}


// Calls fn with every live thread, the main thread last. The list is copied first:
// fn may create or end threads.
void for_each_live(void (*fn)(void *, pthread_t), void *arg) {
  if (!fn)
    return;
  enum { Most = 256 };
  static pthread_t handles[Most];
  unsigned n = 0;
  Pt_descr main = pt_main_descr();
  pt_lock(&threads_lock, manager_descr);
  for (Pt_descr t = main->p_nextlive; t && t != main && n < Most; t = t->p_nextlive)
    handles[n++] = t->p_tid;
  pt_unlock(&threads_lock);
  for (unsigned i = 0; i < n; ++i)
    fn(arg, handles[i]);
  fn(arg, main->p_tid);
}

// True when the requester waits for an answer.
bool handle_request(qb_umword_t const *w) {
  Pt_descr from = live_descr(w[0]);
  if (!from && w[1] == Req_free)
    free_if_ended(w[2]);  // the handle is checked there; any thread may detach
  if (!from)
    return w[1] == Req_create || w[1] == Req_debug || w[1] == Req_process_exit || w[1] == Req_for_each;
  switch (w[1]) {
    case Req_create: {
      pthread_t h = 0;
      from->p_mgr_result = create_thread(manager_descr, from, attributes(reinterpret_cast<Pt_attr const *>(w[2])),
                                         reinterpret_cast<void *(*)(void *)>(w[3]),
                                         reinterpret_cast<void *>(w[4]), &h);
      from->p_mgr_handle = h;
      return true;
    }
    case Req_main_waits:
      if (from == pt_main_descr()) {
        __atomic_store_n(&main_waits, 1, __ATOMIC_SEQ_CST);
        wake_main_if_alone();
      }
      return false;
    case Req_free:
      free_if_ended(w[2]);
      return false;
    case Req_process_exit:
      exit_code = int(w[2]);
      // The requester stops the manager once it has the answer.
      stop_live_threads(manager_descr, from);
      exit_requested = true;
      return true;
    case Req_sem_post:
      pt_sem_post(reinterpret_cast<Pt_sem *>(w[2]));
      return false;
    case Req_for_each:
      for_each_live(reinterpret_cast<void (*)(void *, pthread_t)>(w[2]), reinterpret_cast<void *>(w[3]));
      return true;
    case Req_debug:
      return true;
    case Req_exited:
      if (from != pt_main_descr() && from->p_detached && from->p_terminated)
        free_thread(from);
      return false;
    default:
      return false;
  }
}

[[noreturn]] void *manager_loop(void *) {
  raise_manager_prio(pt_main_descr()->p_priority);
  qb_utcb_t *u = qb_utcb();
  qb_msg_tag_t tag = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_OPEN_WAIT);
  for (;;) {
    bool answer = false;
    exit_requested = false;
    if (!qb_msg_tag_has_error(tag) && qb_msg_tag_words(tag) >= Req_words) {
      qb_umword_t w[Req_words];
      for (unsigned i = 0; i < Req_words; ++i)
        w[i] = u->mr[i];
      answer = handle_request(w);
    }
    tag = answer ? qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_REPLY_AND_WAIT) : qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_OPEN_WAIT);
    // The other threads are stopped already; a requester that cannot take the answer
    // will not end the program, so the manager does, with the code the requester had
    // (0 would tell the parent a failing program succeeded).
    if (answer && exit_requested && qb_msg_tag_has_error(tag) && !qb_ipc_error_in_receive(qb_utcb_error_code(u)))
      _exit(exit_code);
  }
}

// "pthread-mgr", or "~" and the program's name after its "rom/", for the debugger.
void name_manager(qb_cap_sel_t cap) {
  char name[16] = "pthread-mgr";
  Tavo::Aux const *aux = Tavo::aux();
  char const *path = aux && aux->binary ? reinterpret_cast<char const *>(uintptr_t(aux->binary)) : nullptr;
  if (char const *rom = path ? strstr(path, "rom/") : nullptr) {
    name[0] = '~';
    strncpy(name + 1, rom + 4, 13);
    name[14] = 0;
  }
  qb_debugger_set_object_name(cap, name, qb_utcb());
}

// At the program's exit: the manager stops every other thread and answers, then the
// exiting thread stops the manager. False when there is no manager to ask.
bool stop_through_manager(Pt_descr self, int code) {
  if (!have_manager() || self == manager_descr || !descr_of(self->p_tid))
    return false;
  if (manager_request(self, Req_process_exit, qb_umword_t(code), 0, 0, true))
    return false;
  stop_thread(manager_descr->p_thread_cap);
  return true;
}

// 0, or EAGAIN when the manager cannot be started.
int start_manager(Pt_descr self) {
  static Pt_fastlock start_lock;
  pt_lock(&start_lock, self);
  int err = 0;
  if (!have_manager()) {
    pthread_late_init();
    on_exit(record_exit_status, nullptr);
    Pt_attr a;
    pt_attr_init(&a);
    a.__stacksize = Manager_stack;
    a.__detachstate = PT_CREATE_DETACHED;
    pthread_t h = 0;
    err = create_thread(self, self, a, manager_loop, nullptr, &h);
    Pt_descr d = err ? nullptr : descr_of(h);
    if (d) {
      manager_descr = d;
      name_manager(d->p_thread_cap);
      __atomic_store_n(&manager_cap, d->p_thread_cap, __ATOMIC_RELEASE);
    } else {
      fprintf(stderr, "ERROR: could not start pthread manager thread (err=%d)\n", err);
      err = EAGAIN;
    }
  }
  pt_unlock(&start_lock);
  return err;
}

}  // namespace

extern "C" {

// Once: the exit hook (its handler runs before those registered earlier), adaptive
// spinning, and locks for the standard streams, which more than one thread may use now.
void pthread_late_init(void) {
  static int done;
  if (__atomic_exchange_n(&done, 1, __ATOMIC_SEQ_CST))
    return;
  on_exit(process_exit_hook, nullptr);
  pt_initialized = 1;
  qb_lock_std_streams();
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
  Pt_descr self = pt_self();
  pt_sem_of(self);
  reap();
  if (!have_manager() && start_manager(self))
    return EAGAIN;
  // A thread the library did not make is unknown to the manager: it creates its own.
  if (!descr_of(self->p_tid))
    return create_thread(self, self, attributes(attr), start, arg, thread);
  self->p_mgr_result = EAGAIN;
  if (manager_request(self, Req_create, reinterpret_cast<qb_umword_t>(attr), reinterpret_cast<qb_umword_t>(start),
                      reinterpret_cast<qb_umword_t>(arg), true))
    return EAGAIN;
  if (!self->p_mgr_result)
    *thread = self->p_mgr_handle;
  return self->p_mgr_result;
}

pthread_t pthread_self(void) { return pt_self()->p_tid; }

int pthread_equal(pthread_t a, pthread_t b) { return a == b; }

unsigned long pthread_thread_cap(pthread_t thread) {
  Pt_descr d = descr_of(thread);
  return d ? d->p_thread_cap : QB_INVALID_CAP;
}

int pthread_join(pthread_t thread, void **value) {
  Pt_descr self = pt_self();
  Pt_descr d = descr_of(thread);
  if (!d)
    return ESRCH;
  if (d == self)
    return EDEADLK;
  pt_lock(&d->p_handle_lock, self);
  if (d->p_detached || d->p_joining) {
    pt_unlock(&d->p_handle_lock);
    return EINVAL;
  }
  // The joiner claims the thread even when it has ended already: a second joiner or a
  // detacher coming now is refused, instead of giving the thread back a second time.
  bool done = d->p_terminated;
  d->p_joining = self;
  pt_unlock(&d->p_handle_lock);
  if (!done)
    while (!__atomic_load_n(&d->p_terminated, __ATOMIC_SEQ_CST))
      pt_suspend(self);
  if (value)
    *value = d->p_retval;
  // The main thread's record is never given back: it heads the live list, and the
  // program ends through it once the other threads have ended.
  if (d != pt_main_descr())
    free_thread(d);
  reap();
  return 0;
}

int pthread_detach(pthread_t thread) {
  Pt_descr d = descr_of(thread);
  if (!d)
    return ESRCH;
  pt_lock(&d->p_handle_lock, nullptr);
  if (d->p_detached || d->p_joining) {
    pt_unlock(&d->p_handle_lock);
    return EINVAL;
  }
  d->p_detached = 1;
  bool done = d->p_terminated;
  pt_unlock(&d->p_handle_lock);
  // A thread that already ended is taken back by the manager (or the detacher when
  // there is none), else by itself at its end.
  if (done && !(have_manager() && !manager_request(pt_self(), Req_free, thread, 0, 0, false)))
    free_thread(d);
  return 0;
}

void pthread_exit(void *value) { pt_exit_thread(value); }

void pt_async_cancel() { pt_exit_thread(PT_CANCELED); }

// Where an asynchronous cancellation sends the thread: its sp may be anywhere in a
// function, so it is aligned for the call first.
[[gnu::naked]] void pt_async_cancel_entry() {
  asm volatile("bic sp, sp, #7\n\t"
               "b pt_async_cancel");
}

int pthread_cancel(pthread_t thread) {
  Pt_descr self = pt_self();
  Pt_descr d = descr_of(thread);
  if (!d)
    return ESRCH;
  pt_lock(&d->p_handle_lock, self);
  if (d->p_terminated) {
    pt_unlock(&d->p_handle_lock);
    return ESRCH;
  }
  d->p_canceled = 1;
  bool const enabled = d->p_cancelstate == PT_CANCEL_ENABLE;
  bool const async = enabled && d->p_canceltype == PT_CANCEL_ASYNCHRONOUS;
  pt_unlock(&d->p_handle_lock);
  if (async && d != self) {
    redirect(d->p_thread_cap, pt_async_cancel_entry, ~qb_umword_t(0));
    return 0;
  }
  if (async)
    pt_exit_thread(PT_CANCELED);
  if (enabled)
    pt_cond_cancel_waiter(self, d);
  return 0;
}

int pthread_setcancelstate(int state, int *old) {
  if (state != PT_CANCEL_ENABLE && state != PT_CANCEL_DISABLE)
    return EINVAL;
  Pt_descr self = pt_self();
  if (old)
    *old = self->p_cancelstate;
  self->p_cancelstate = state;
  if (self->p_canceltype == PT_CANCEL_ASYNCHRONOUS && pt_cancel_due(self))
    pt_exit_thread(PT_CANCELED);
  return 0;
}

int pthread_setcanceltype(int type, int *old) {
  if (type != PT_CANCEL_DEFERRED && type != PT_CANCEL_ASYNCHRONOUS)
    return EINVAL;
  Pt_descr self = pt_self();
  if (old)
    *old = self->p_canceltype;
  self->p_canceltype = type;
  if (type == PT_CANCEL_ASYNCHRONOUS && pt_cancel_due(self))
    pt_exit_thread(PT_CANCELED);
  return 0;
}

void pthread_testcancel(void) {
  if (pt_cancel_due(pt_self()))
    pt_exit_thread(PT_CANCELED);
}

}  // extern "C"

void pt_exit_thread(void *result) {
  Pt_descr self = pt_self();
  // An ending thread is cancelled no more: a cancellation point in what runs now (a
  // key's destructor) must not start a second exit with another result.
  self->p_cancelstate = PT_CANCEL_DISABLE;
  pt_once_abandon(self);
  pt_run_key_destructors(self);
  pt_lock(&self->p_handle_lock, self);
  self->p_retval = result;
  __atomic_store_n(&self->p_terminated, 1, __ATOMIC_SEQ_CST);
  Pt_descr joiner = self->p_joining;
  bool detached = self->p_detached;
  pt_unlock(&self->p_handle_lock);
  if (joiner)
    pt_restart(joiner);
  if (self == pt_main_descr()) {
    // The program lives on while other threads run; restarts that are not the last
    // end are slept through.
    if (have_manager()) {
      manager_request(self, Req_main_waits, 0, 0, 0, false);
      while (!others_ended())
        pt_suspend(self);
    }
    exit(0);
  }
  wake_main_if_alone();
  // A detached thread cannot free itself: the next thread that creates or joins does.
  if (detached && have_manager() && self != manager_descr) {
    // The manager takes it back once it sleeps.
    manager_request(self, Req_exited, 0, 0, 0, false);
  } else if (detached) {
    pt_lock(&threads_lock, self);
    self->p_nextreap = reap_list;
    reap_list = self;
    pt_unlock(&threads_lock);
  }
  // From here on this thread may be started again at any moment.
  __atomic_store_n(&self->p_parked, 1, __ATOMIC_SEQ_CST);
  qb_sleep_forever();
}
