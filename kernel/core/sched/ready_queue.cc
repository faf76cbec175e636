#include "core/sched/ready_queue.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/tb_entry_sched.h"
#include "core/timeout/timeslice_timeout.h"
#include "debugger/log_event.h"
#include "platform/delay.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/per_cpu/current_cpu.h"

DEFINE_PER_CPU Per_cpu<Ready_queue> Sched_context::rq;

// A zeroed queue is an empty one; the constructor still runs for every CPU so that
// the queue's own initial state is the one that counts.
KERNEL_INIT(INIT_PRIO_EARLY_READY_QUEUE) { Sched_context::rq.construct_all(); }

namespace {
constexpr Mword bit(unsigned n) { return Mword(1) << n; }
constexpr unsigned highest_bit(Mword w) { return 31 - unsigned(__builtin_clzl(w)); }
}

void Ready_queue::set_bits(unsigned prio)
{
  unsigned g = prio / Prios_per_group;
  _prio_map[g] |= bit(prio % Prios_per_group);
  _group_map |= bit(g);
}

void Ready_queue::clear_bits(unsigned prio)
{
  unsigned g = prio / Prios_per_group;
  _prio_map[g] &= ~bit(prio % Prios_per_group);
  if (!_prio_map[g])
    _group_map &= ~bit(g);

  if (!_group_map)
    {
      _prio_highest = 0;
      return;
    }
  unsigned top = highest_bit(_group_map);
  _prio_highest = top * Prios_per_group + highest_bit(_prio_map[top]);
}

void Ready_queue::enqueue(Sched_context *sc, bool front)
{
  assert_cpu_locked();
  if (sc->queued())
    return;

  unsigned p = sc->_prio;
  if (p > _prio_highest)
    _prio_highest = p;

  Sched_context *&head = _prio_next[p];
  if (!head)
    {
      sc->_next = sc->_prev = sc;
      head = sc;
    }
  else
    {
      // Last element of the ring, that is, just before the head.
      sc->_next = head;
      sc->_prev = head->_prev;
      head->_prev->_next = sc;
      head->_prev = sc;
      if (front)
        head = sc;
    }
  set_bits(p);
}

void Ready_queue::dequeue(Sched_context *sc)
{
  assert_cpu_locked();
  if (!sc->queued())
    return;

  unsigned p = sc->_prio;
  Sched_context *&head = _prio_next[p];
  if (sc->_next == sc)
    head = nullptr;
  else
    {
      if (head == sc)
        head = sc->_next;
      sc->_prev->_next = sc->_next;
      sc->_next->_prev = sc->_prev;
    }
  sc->_next = nullptr;

  if (!head)
    clear_bits(p);
}

Sched_context *Ready_queue::next_to_run() const
{
  Sched_context *next_to_run = _prio_next[_prio_highest];
  kassert(next_to_run);
  return next_to_run;
}

void Ready_queue::switch_sched(Sched_context *sched)
{
  kassert(sched);
  assert_cpu_locked();

  Unsigned64 now = Delay::clock_us();
  Timeslice_timeout &tt = Timeslice_timeout::cpu(current_cpu());

  if (_current)
    {
      // A slice that ran out, or whose timeout was never programmed, starts anew.
      Signed64 left = Signed64(tt.wakeup() - now);
      _current->_left = left < 1 ? Signed64(_current->_quantum) : left;
      if (Mword type = TELV_LOG_SITE_TYPE(sched_save_log_event))
        Tb_entry_sched::log(type, Tb_entry_sched::Save, _current);
    }

  tt.reset();
  tt.set(now + Unsigned64(sched->_left), current_cpu());

  _current = sched;
  if (Mword type = TELV_LOG_SITE_TYPE(sched_load_log_event))
    Tb_entry_sched::log(type, Tb_entry_sched::Load, sched);
}

bool Ready_queue::end_timeslice()
{
  Sched_context *sc = _current;
  if (!sc)
    return true;

  sc->_left = Signed64(sc->_quantum);
  if (sc->queued())
    _prio_next[sc->_prio] = sc->_next;   // the ring turns: sc becomes its last
  else
    enqueue(sc, false);
  _current = nullptr;
  return true;
}

bool Ready_queue::wake(Sched_context *sc, Sched_context const *crs)
{
  bool preempt = sc->deblock(*this, crs);
  enqueue(sc, true);
  return preempt;
}

bool Ready_queue::activate(Sched_context *sc, Sched_context const *crs)
{
  if (!sc->deblock(*this, crs))
    {
      enqueue(sc, true);
      return false;
    }
  make_current(sc);
  return true;
}

void Ready_queue::replace(Sched_context *old, Sched_context *sc)
{
  if (_current == old)
    _current = nullptr;
  dequeue(old);
  enqueue(sc, false);
}
