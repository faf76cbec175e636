#pragma once
// IPC logging: the variant of system call 0 that the debugger switches in, which
// writes a record of every capability invocation before the call and one of its
// result after it, and the page-fault record of page-fault logging. The plain
// entry pays nothing for any of this: the debugger swaps table entry 0.
//
// The decisions and the record layouts live in Ipc_log below, written against a
// small environment (`Env`) so that they run on the host; the kernel's environment
// (the current context, the trace buffer, the debugger's hook) is in the .cc.
#include "core/entry/syscall.h"
// tb_entry.h first: log_event.h names Tb_entry in the hook's type without
// declaring it, and must find the global one.
#include "debugger/tb_entry.h"
#include "debugger/log_event.h"
#include "platform/types.h"
#include "qb/msg_tag.h"
#include "qb/protocols.h"
#include "qb/timeout.h"
#include "qb/types.h"
#include "qb/utcb.h"

class Context;
class Kobject_iface;

// System call 0 with the IPC records around the plain invocation.
void sys_invoke_object_logged(Syscall_frame *f);

// Writes the page-fault record of a fault of ctx at pfa (error word err, user pc
// pc). The page-fault path calls it only while Telv::pf_log.on is set.
void log_page_fault(Context *ctx, Mword pfa, Mword err, Mword pc);

namespace Syscall_logging {

// Puts the logged (on) or the plain entry (off) into system-call table entry 0.
// Both are complete functions, so a call on another CPU runs one or the other.
void set(bool on);

// Debug ids of a context and of its task (~0 for none, which matches no
// restriction); bound by the thread objects.
extern Mword (*context_dbg_id)(Context const *c);
extern Mword (*task_dbg_id)(Context const *c);

// The context's reply partner, read without using it up (null: none); bound by
// the thread objects.
extern Kobject_iface *(*reply_partner)(Context *c);

} // namespace Syscall_logging

namespace Ipc_log {

enum : Mword { No_id = ~Mword(0) };

// A restriction to one debug id (0: none): with invert clear only that id passes,
// with invert set every other id does.
inline bool restriction_passes(Mword restricted_id, Mword invert, Mword id)
{
  return restricted_id == 0 || ((id == restricted_id) != (invert != 0));
}

// Whether an invocation is logged, checked in this order so that the debug ids are
// asked for only when a restriction needs them. self_id() and task_id() answer the
// caller's and its task's debug ids. The debugger's own traffic is never logged.
template<typename Self_id, typename Task_id>
bool wanted(Ipc_log_settings const &s, Mword sel, Mword tag, Self_id self_id, Task_id task_id)
{
  if (!s.on)
    return false;
  if (s.thread_id && !restriction_passes(s.thread_id, s.thread_invert, self_id()))
    return false;
  if (s.send_only && (sel & QB_CAP_INVALID_BIT))
    return false;
  if (s.task_id && !restriction_passes(s.task_id, s.task_invert, task_id()))
    return false;
  return qb_msg_tag_label(qb_msg_tag_from_raw(tag)) != QB_PROTO_DEBUGGER;
}

// Whether a fault address passes the page-fault range (lo = hi = 0: no range). A
// range given upside down (lo > hi) logs the addresses outside [hi, lo], which is
// how the debugger shows such a setting ("pfa < hi || pfa > lo").
inline bool pf_in_range(Mword lo, Mword hi, Mword pfa)
{
  if (!lo && !hi)
    return true;
  if (lo <= hi)
    return lo <= pfa && pfa <= hi;
  return pfa < hi || pfa > lo;
}

// Message words 0 and 1 of the IPC record. A receive-only call with an absolute
// receive timeout sends nothing, so the record shows the timeout's 64-bit time
// (buffer registers n and n + 1) instead.
struct Word_pair { Mword lo, hi; };

inline Word_pair ipc_words(Mword sel, Mword timeout, qb_utcb_t const *u)
{
  uint16_t rcv = qb_timeout_rcv(qb_timeout_t{ timeout });
  if (!(sel & QB_OP_SEND) && qb_timeout_is_abs(rcv))
    {
      unsigned n = qb_timeout_abs_br(rcv);
      return { u->br[n], u->br[n + 1] };
    }
  return { u->mr[0], u->mr[1] };
}

// The header fields the writer owns (the entry number, time and counters are the
// trace buffer's).
inline void fill_header(Tb_entry *e, uint8_t type, Mword ip, Mword ctx, unsigned cpu)
{
  e->ip = ip;
  e->ctx = ctx;
  e->type = type;
  e->cpu = uint8_t(cpu);
  e->payload8[0] = 0;
  e->payload8[1] = 0;
}

// Type 2: the invocation as the caller asked for it.
inline void fill_ipc(Tb_entry *e, Syscall_frame const *f, qb_utcb_t const *u, Mword obj_id)
{
  Word_pair w = ipc_words(f->obj_ref, f->timeout, u);
  e->payload[0] = f->tag;
  e->payload[1] = w.lo;
  e->payload[2] = w.hi;
  e->payload[3] = f->obj_ref;
  e->payload[4] = obj_id;
  e->payload[5] = f->label;
  e->payload[6] = f->timeout;
}

// Type 3: what the call answered; sel is the selector the call was made with and
// ipc_number the committed number of its type-2 record.
inline void fill_ipc_res(Tb_entry *e, Syscall_frame const *f, qb_utcb_t const *u, Mword sel,
                         Mword ipc_number)
{
  e->payload8[0] = (sel & QB_OP_SEND) ? 1 : 0;
  e->payload8[1] = 0;
  e->payload[0] = f->tag;
  e->payload[1] = u->mr[0];
  e->payload[2] = u->mr[1];
  e->payload[3] = u->error;
  e->payload[4] = f->label;
  e->payload[5] = sel;
  e->payload[6] = ipc_number;
}

// Type 1: a user page fault.
inline void fill_pf(Tb_entry *e, Mword pfa, Mword err, Mword space)
{
  e->payload[0] = pfa;
  e->payload[1] = err;
  e->payload[2] = space;
  for (unsigned i = 3; i < 7; ++i)
    e->payload[i] = 0;
}

// Writes one record: into the trace buffer (committed once complete), or built on
// the stack and handed to the debugger's direct-log hook with the text `what`.
// Answers the record's committed number (0 for a stack record).
template<typename Env, typename Fill>
Mword emit(Env &env, bool to_buffer, char const *what, Fill fill)
{
  if (to_buffer)
    {
      Tb_entry *e = env.new_entry();
      // Taken before the commit: once committed the ring may hand the slot on.
      Mword number = e->number - Tb_entry::Uncommitted;
      fill(e);
      __atomic_signal_fence(__ATOMIC_RELEASE);
      e->commit();
      return number;
    }
  Tb_entry e{};
  e.tsc = env.now_us();
  e.kclock = Mword(e.tsc);
  fill(&e);
  env.direct_log(&e, what);
  return 0;
}

// The logged invocation. Env answers for the calling context:
//   self_id(), task_id(), object_id(sel) (~0: none; never uses up a reply partner),
//   user_pc(), ctx(), cpu(), utcb(), invoke(frame) (the plain entry),
//   new_entry(), direct_log(entry, text), now_us().
template<typename Env>
void invoke_logged(Env &env, Ipc_log_settings const &settings, Syscall_frame *f)
{
  Ipc_log_settings s = settings;
  Mword sel = f->obj_ref;
  if (!wanted(s, sel, f->tag, [&] { return env.self_id(); }, [&] { return env.task_id(); }))
    {
      env.invoke(f);
      return;
    }

  qb_utcb_t *u = env.utcb();
  Mword ip = env.user_pc(), ctx = env.ctx();
  unsigned cpu = env.cpu();
  Mword obj_id = env.object_id(sel);
  Mword ipc_number = emit(env, s.to_buffer, "IPC", [&](Tb_entry *e) {
    fill_header(e, Tb_entry::Ipc, ip, ctx, cpu);
    fill_ipc(e, f, u, obj_id);
  });

  env.invoke(f);

  // The debugger may have switched logging off while the call blocked; the result
  // goes where its call record went.
  if (!__atomic_load_n(&settings.on, __ATOMIC_RELAXED)
      || !__atomic_load_n(&settings.results, __ATOMIC_RELAXED))
    return;
  emit(env, s.to_buffer, "IPC result", [&](Tb_entry *e) {
    fill_header(e, Tb_entry::Ipc_res, ip, ctx, env.cpu());
    fill_ipc_res(e, f, u, sel, ipc_number);
  });
}

// The page-fault record. Env answers self_id() (the current thread's debug id),
// space() (the current context's address space), cpu(), irq_save()/irq_restore(),
// new_entry(), direct_log(entry, text), now_us().
template<typename Env>
void log_page_fault(Env &env, Pf_log_settings const &settings, Mword ctx, Mword pfa, Mword err, Mword pc)
{
  Pf_log_settings s = settings;
  if (s.thread_id && !restriction_passes(s.thread_id, s.thread_invert, env.self_id()))
    return;
  if (!pf_in_range(s.lo, s.hi, pfa))
    return;
  auto irq = env.irq_save();
  emit(env, s.to_buffer, "PF", [&](Tb_entry *e) {
    fill_header(e, Tb_entry::Pf, pc, ctx, env.cpu());
    fill_pf(e, pfa, err, env.space());
  });
  env.irq_restore(irq);
}

} // namespace Ipc_log
