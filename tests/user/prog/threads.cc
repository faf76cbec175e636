#include "threads.h"
#include "posix/start.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"

namespace Prog {

namespace {

int thread_call(qb_cap_sel_t thread, unsigned words, unsigned items)
{
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, words, items, 0), (thread & QB_CAP_MASK) | QB_OP_CALL),
                         qb_utcb());
}

} // namespace

Thread create_thread(qb_cap_sel_t pager)
{
  Thread t;
  Tavo::Env *e = Tavo::env();
  t.cap = Tavo::Util::cap_alloc().alloc();
  {
    Qb::Factory_create_msg m(e->factory, t.cap, QB_FACTORY_KIND_THREAD);
    t.error = m.send();
  }
  if (t.error < 0)
    return t;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_BIND_TASK;
  u->mr[1] = pager;
  u->mr[2] = 0;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = e->first_free_utcb;
  u->mr[6] = qb_map_item_ctl(0, 0);
  u->mr[7] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  e->first_free_utcb += Tavo::Env::Utcb_size;
  t.error = thread_call(t.cap, 6, 1);
  if (t.error >= 0)
    t.error = qb_tls_set(t.cap, qb_tls_alloc());
  return t;
}

int run_thread(Thread const &t, void (*entry)(), void *stack_top)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_EX_REGS;
  u->mr[1] = reinterpret_cast<qb_umword_t>(entry);
  u->mr[2] = reinterpret_cast<qb_umword_t>(stack_top);
  return thread_call(t.cap, 3, 0);
}

qb_cap_sel_t new_semaphore()
{
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  Qb::Factory_create_msg m(Tavo::env()->factory, s, QB_FACTORY_KIND_SEMAPHORE);
  return m.send() < 0 ? QB_INVALID_CAP : s;
}

void sem_up(qb_cap_sel_t s) { qb_invoke(qb_msg_tag(QB_PROTO_IRQ, 0, 0, 0), (s & QB_CAP_MASK) | QB_OP_SEND); }

int sem_down(qb_cap_sel_t s, qb_timeout_t to)
{
  qb_utcb()->mr[0] = QB_SEMAPHORE_OP_DOWN;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_SEMAPHORE, 1, 0, 0), (s & QB_CAP_MASK) | QB_OP_CALL, to),
                         qb_utcb());
}

} // namespace Prog
