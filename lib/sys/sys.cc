#include "sys/sys.h"

namespace {

void copy_bytes(void *dst, void const *src, unsigned n)
{
  auto *d = static_cast<char *>(dst);
  auto const *s = static_cast<char const *>(src);
  while (n--)
    *d++ = *s++;
}

enum : qb_umword_t
{
  Vcon_write = 0,
  Thread_ex_regs = 1,
  Ex_regs_trigger_exception = 0x20000,
  Sched_run_thread = 1,
};

} // namespace

void qb_sleep_forever()
{
  for (;;)
    qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_INVALID_CAP | QB_OP_RECEIVE, qb_timeout_pair(0, 0));
}

void qb_enter_kdebug_text(char const *text)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  while (n < QB_VCON_WRITE_MAX && text[n])
    ++n;
  u->mr[0] = Vcon_write;
  u->mr[1] = n;
  copy_bytes(&u->mr[2], text, n);
  qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + qb_words_for(n), 0, 0), QB_BASE_LOG_CAP | QB_OP_SEND);
  // An ex_regs on itself that raises an exception: the handler (or the debugger)
  // takes over; should the thread be resumed, it stops again.
  for (;;)
    {
      u->mr[0] = Thread_ex_regs | Ex_regs_trigger_exception;
      u->mr[1] = ~0u;
      u->mr[2] = ~0u;
      qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), QB_INVALID_CAP | 0x3u);
    }
}

qb_msg_tag_t qb_scheduler_run_thread(qb_cap_sel_t sched, qb_cap_sel_t thread,
                                     qb_sched_param_t const &p)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Sched_run_thread;
  u->mr[1] = p.cpu_offset;
  u->mr[2] = p.cpu_map;
  u->mr[3] = p.prio;
  u->mr[4] = p.quantum;
  qb_put_cap_item(u, 5, thread);
  return qb_invoke(qb_msg_tag(QB_PROTO_SCHEDULER, 5, 1, 0), (sched & QB_CAP_MASK) | QB_OP_CALL);
}
