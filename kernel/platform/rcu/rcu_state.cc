#include "platform/rcu/rcu_state.h"
#include <new>
#include "platform/panic.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/proc.h"
#include "platform/rcu/tb_entry_rcu.h"

namespace {

// The callback paths run with the CPU lock (interrupts masked) held.
inline void assert_cpu_locked()
{
  if (__builtin_expect(!Proc::irqs_disabled(), 0))
    assert_fail("cpu_lock.test()", __FILE__, __LINE__, __builtin_return_address(0));
}

inline Mword caller_ip() { return reinterpret_cast<Mword>(__builtin_return_address(0)); }

} // namespace

void Rcu_data::construct(void *obj, Cpu_number cpu)
{
  new (&static_cast<Per_cpu<Rcu_data> *>(obj)->cpu(cpu)) Rcu_data(cpu);
}

void Rcu_state::enqueue(Rcu_data &d, Rcu_item *item, bool (*callback)(Rcu_item *))
{
  item->callback = callback;
  Proc::Status s = Proc::cli_save();
  d._next.push_back(item);
  ++d._len;
  if (Mword type = TELV_LOG_SITE_TYPE(rcu_call_log_event))
    Tb_entry_rcu::log(type, Tb_entry_rcu::Call, d._cpu.value(), item, caller_ip());
  Proc::sti_restore(s);
}

bool Rcu_state::pending(Rcu_data const &d) const
{
  Smword cur = current_batch();
  if (!d._cur.empty() && reached(completed_batch(), d._cur_batch))
    return true;
  if (d._cur.empty() && !d._next.empty())
    return true;
  return !d._done.empty() || d._batch != cur || d._pending;
}

void Rcu_state::start_batch()
{
  if (batch_running())
    return;
  _next_pending = false;
  // A CPU that reads the new number must also see next-pending cleared; the
  // waiting mask follows the number, so whoever sees the batch may report for it.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&_current, Smword(Mword(_current) + 1), __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  _waiting = _active;
}

void Rcu_state::leave_batch(Mword cpu_bit)
{
  _waiting &= ~cpu_bit;
  if (_waiting)
    return;
  __atomic_store_n(&_completed, _current, __ATOMIC_RELEASE);
  if (_next_pending)
    start_batch();
}

void Rcu_state::cpu_quiet(Rcu_data &d)
{
  // A report for a batch that is no longer the current one is stale: that CPU
  // sees the new batch on its next pass and reports again.
  if (d._batch == _current)
    leave_batch(bit(d._cpu));
}

void Rcu_state::check_quiescent(Rcu_data &d)
{
  Smword cur = current_batch();
  if (d._batch != cur)
    {
      // A new batch began: the quiescent states seen so far predate it.
      d._batch = cur;
      d._pending = true;
      d._quiescent = false;
    }
  else if (d._pending && d._quiescent)
    {
      d._pending = false;
      Byte_spin_guard g(_lock);
      cpu_quiet(d);
    }
}

bool Rcu_state::run_done(Rcu_data &d)
{
  bool resched = false;
  Mword count = 0;
  // Detached first: a callback may free its item or queue a new one.
  for (Rcu_item *i = d._done.take_all(); i;)
    {
      Rcu_item *next = i->next;
      assert_cpu_locked();
      resched |= i->callback(i);
      ++count;
      i = next;
    }
  d._len -= count;
  return resched;
}

bool Rcu_state::process_callbacks(Rcu_data &d)
{
  assert_cpu_locked();
  if (Mword type = TELV_LOG_SITE_TYPE(rcu_callbacks_log_event))
    Tb_entry_rcu::log(type, Tb_entry_rcu::Callbacks, d._cpu.value(), nullptr, caller_ip());

  if (!d._cur.empty() && reached(completed_batch(), d._cur_batch))
    d._done.splice_back(d._cur);

  if (!d._next.empty() && d._cur.empty())
    {
      d._cur.splice_back(d._next);
      d._cur_batch = Smword(Mword(current_batch()) + 1);
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
      if (!__atomic_load_n(&_next_pending, __ATOMIC_RELAXED))
        {
          Byte_spin_guard g(_lock);
          _next_pending = true;
          start_batch();
        }
    }

  check_quiescent(d);
  return run_done(d);
}

void Rcu_state::leave_idle(Rcu_data &d)
{
  if (!d._idle)
    return;
  d._idle = false;
  Byte_spin_guard g(_lock);
  _active |= bit(d._cpu);
  // The batch running now was not started with this CPU: it need not report for it.
  d._batch = _current;
}

void Rcu_state::enter_idle(Rcu_data &d)
{
  if (d._idle)
    return;
  d._idle = true;
  {
    Byte_spin_guard g(_lock);
    _active &= ~bit(d._cpu);
    if (d._batch != _current || d._pending)
      {
        d._pending = false;
        d._batch = _current;
        cpu_quiet(d);
      }
  }
  // An idle CPU keeps no callbacks and owes no report. Its batch number may lag
  // when its report completed a batch and the next one started: no batch waits
  // for it any more, so that is no debt.
  if (!(d._next.empty() && d._cur.empty() && d._done.empty() && !d._pending))
    assert_fail("!pending(rgp)", __FILE__, __LINE__, __builtin_return_address(0));
  if (Mword type = TELV_LOG_SITE_TYPE(rcu_idle_log_event))
    Tb_entry_rcu::log(type, Tb_entry_rcu::Idle, d._cpu.value(), nullptr, caller_ip());
}

void Rcu_state::hand_over(Rcu_data &gone, Rcu_data &here)
{
  if (gone._cpu == here._cpu)
    return;
  {
    Byte_spin_guard g(_lock);
    // Gone for good: later batches must not wait for it either.
    _active &= ~bit(gone._cpu);
    if (batch_running() && (_waiting & bit(gone._cpu)))
      leave_batch(bit(gone._cpu));
  }
  gone._idle = true;
  gone._pending = false;

  Proc::Status s = Proc::cli_save();
  here._next.splice_back(gone._cur);
  here._next.splice_back(gone._next);
  here._next.splice_back(gone._done);
  here._len += gone._len;
  gone._len = 0;
  Proc::sti_restore(s);
}
