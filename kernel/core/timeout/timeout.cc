#include "core/timeout/timeout.h"
#include "core/sched/cpu_lock.h"
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/per_cpu/current_cpu.h"

DEFINE_PER_CPU Per_cpu<Timeout_queue> Timeout_queue::_queues;

void Timeout_queue::init_boot_cpu() { _queues.construct_all(); }

KERNEL_INIT(INIT_PRIO_EARLY_TIMEOUTS) { Timeout_queue::init_boot_cpu(); }

bool Timeout::expired()
{
  Entry::enter_debugger("Wakeup List Terminator reached");
  return false;
}

void Timeout::set(Unsigned64 wakeup, Cpu_number cpu)
{
  assert_cpu_locked();
  kassert(cpu == current_cpu());
  kassert(!is_set());
  _wakeup = wakeup;
  Timeout_queue::cpu(cpu).enqueue(this);
}

void Timeout::reset()
{
  if (!_pprev)
    return;
  *_pprev = _next;
  if (_next)
    _next->_pprev = _pprev;
  _pprev = nullptr;
}

void Timeout_queue::enqueue(Timeout *t)
{
  // A wake-up time the wheel has already walked past would sit in a slot the next
  // ticks do not visit until the wheel comes round (up to 32 ms late). It goes to
  // the slot the next tick starts with instead, where the time comparison finds it.
  Unsigned64 wakeup = t->_wakeup;
  unsigned slot = slot_of(wakeup < _old_time ? _old_time : wakeup);

  Timeout **link = &_slots[slot];
  while (*link && (*link)->_wakeup < wakeup)
    link = &(*link)->_next;

  t->_next = *link;
  t->_pprev = link;
  if (*link)
    (*link)->_pprev = &t->_next;
  *link = t;
}

bool Timeout_queue::do_timeouts(Unsigned64 now)
{
  Mword first = Mword(_old_time >> Slot_shift);
  Mword last = Mword(now >> Slot_shift);
  _old_time = now;

  // More than a full turn passed (the debugger stopped the tick): every slot once.
  Mword start = first, count = last - first + 1;
  if (last - first > Num_slots - 1)
    start = 0, count = Num_slots;

  bool resched = false;
  for (Mword i = 0; i < count; ++i)
    {
      Timeout **head = &_slots[(start + i) & (Num_slots - 1)];
      // Re-read the head each time: an expiry may set a timeout into this slot.
      while (Timeout *t = *head)
        {
          if (t->_wakeup > now)
            break;
          t->reset();
          t->_flags |= Timeout::Hit;
          resched |= t->expired();
        }
    }
  return resched;
}
