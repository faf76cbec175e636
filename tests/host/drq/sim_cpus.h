#pragma once
// Simulated CPUs and contexts for the DRQ paths. Each context sits at the base of
// a 4 KiB block of its own, as the kernel's do; a CPU is a number, the context it
// runs, its pending-request queue and its kernel thread. "Running" another CPU is
// switching running_cpu and calling that CPU's handlers from the test.
#include <functional>
#include <memory>
#include <vector>
#include "core/drq/drq_ops.h"

class Context;

namespace Sim {
enum : unsigned { Cpus = 17 };
extern Cpu_number running_cpu;
extern Context *running[Cpus];
extern Context *kernel[Cpus];
extern Mword online_mask;
extern std::vector<unsigned> ipis;       // Request IPIs, by target CPU
extern std::function<void(Context *)> on_schedule;
void reset();
}

// What the DRQ paths see of a context; every requirement of Drq_ops, faked.
class Context
{
public:
  struct Rq_link : Queue_item { Context *ctx = nullptr; };

  Mword state() const { return _state; }
  void state_add(Mword b) { _state |= b; }
  void state_del(Mword b) { _state &= ~b; }
  void state_change(Mword del, Mword add) { _state = (_state & ~del) | add; }
  void state_add_atomic(Mword b) { __atomic_fetch_or(&_state, b, __ATOMIC_ACQ_REL); }
  void state_del_atomic(Mword b) { __atomic_fetch_and(&_state, ~b, __ATOMIC_ACQ_REL); }

  Cpu_number home_cpu() const { return home; }
  Cpu_number get_cpu() const { return cpu; }
  Drq &drq() { return _drq; }
  Queue &drq_q() { return _drq_q; }
  Queue_item &pending_rq() { return _rq; }
  Pending_state &pending_state() { return _pending; }
  static Context *from_pending_rq(Queue_item *i) { return static_cast<Rq_link *>(i)->ctx; }
  static Context *kernel_context(Cpu_number c) { return Sim::kernel[c.value()]; }

  bool migration_pending() const { return migration; }
  void arrive_on_cpu() { ++arrivals; }
  bool serve_migration_request()
  {
    ++migrations_served;
    migration = false;
    home = cpu = move_to;
    return true;
  }

  bool in_ready_list() const { return ready_listed; }
  void ready_enqueue_head() { ready_listed = true; ++head_enqueues; }
  bool preempts_current() const { return preempts; }
  void schedule() { ++schedules; if (Sim::on_schedule) Sim::on_schedule(this); }
  void requeue_for_kernel_drq() { ++kernel_requeues; }
  bool switch_to_kernel_context(Context *k);

  Cpu_number home = Cpu_number(0);
  Cpu_number cpu = Cpu_number(0);
  bool migration = false;
  Cpu_number move_to = Cpu_number(0);
  bool ready_listed = false;
  bool preempts = false;
  int arrivals = 0, migrations_served = 0, head_enqueues = 0, schedules = 0, kernel_requeues = 0;

  Context() { _rq.ctx = this; }

private:
  Mword _state = 0;
  Drq _drq;
  Queue _drq_q;
  Rq_link _rq;
  Pending_state _pending;
};

struct Sim_env
{
  static Queue &pending_rq_q(Cpu_number c);
  static Local_drq &local_drq(Cpu_number c);
  static Mword &ipi_sent(Cpu_number c);
  static bool online(Cpu_number c)
  { return c.value() < 16 && ((Sim::online_mask >> c.value()) & 1); }
  static void send_request_ipi(Cpu_number c) { Sim::ipis.push_back(c.value()); }
};

using Ops = Drq_ops<Context, Sim_env>;

// Contexts in 4 KiB blocks of their own; freed with the fixture.
struct Context_blocks
{
  Context *make(unsigned home_cpu, Mword state = Thread_ready);
  ~Context_blocks();
  std::vector<Context *> made;
};
