#pragma once
// Simulated CPUs and threads for the migration paths. A CPU is a number, the
// thread it runs, its kernel thread, its pending-request queue, its ready queue,
// the scheduling context it charges and its timeout wheel. Another CPU "runs" when
// the test switches the running CPU and calls that CPU's handlers; a requester's
// spin turn delivers the Request IPIs sent so far, as the target CPUs would take
// them meanwhile.
#include <deque>
#include <functional>
#include <vector>
#include "core/migration.h"
#include "sched/sched_fakes.h"

class Sim_thread;

namespace Sim {
enum : unsigned { Cpus = 17 };
extern Sim_thread *running[Cpus];
extern Sim_thread *kernel[Cpus];
extern Sched_context *charged[Cpus];
extern Mword online_mask;
extern std::deque<unsigned> ipis;         // Request IPIs not yet taken, by target
extern std::vector<unsigned> ipis_sent;   // every Request IPI, by target
extern int kernel_drqs, restarts, relaxes;
extern std::function<void()> on_relax;    // replaces the IPI delivery of a spin turn
void reset();
Ready_queue &rq(unsigned cpu);
Timeout_queue &wheel(unsigned cpu);
// CPU cpu takes its Request IPI: serves the migrations queued for it and makes
// arrived threads ready, as the kernel's pending-request work does.
void take_request_ipi(unsigned cpu);
void deliver_ipis();
void run_on(unsigned cpu);
}

class Sim_thread
{
public:
  struct Rq_link : Queue_item { Sim_thread *t = nullptr; };

  Mword state() const { return _state; }
  void state_add(Mword b) { _state |= b; }
  void state_del(Mword b) { _state &= ~b; }
  void state_change(Mword del, Mword add) { _state = (_state & ~del) | add; }

  Cpu_number home_cpu() const { return _home; }
  void set_home_cpu(Cpu_number c) { _home = c; }
  Migration_request *exchange_migration(Migration_request *r)
  { return __atomic_exchange_n(&_migration, r, __ATOMIC_ACQ_REL); }
  bool migration_pending() const { return _migration; }

  Queue_item &pending_rq() { return _rq; }
  Pending_state &pending_state() { return _pending; }
  Sched_context *sched() const { return _sched; }
  Sched_context *own_sched() { return &_own; }
  void set_sched(Sched_context *sc) { _sched = sc; }
  Timeout *timeout() const { return _timeout; }
  void set_timeout(Timeout *t) { _timeout = t; }

  bool handle_drq();
  bool preempts_current() const { return preempts; }
  void schedule() { ++schedules; }

  static Sim_thread *of(Queue_item *i) { return static_cast<Rq_link *>(i)->t; }

  bool preempts = false;
  int schedules = 0, drq_runs = 0, offline_drq_runs = 0, fpu_saves = 0;
  bool fpu_owner = false;

  Sim_thread() { _rq.t = this; }

private:
  Mword _state = 0;
  Cpu_number _home = Cpu_number(0);
  Migration_request *_migration = nullptr;
  Rq_link _rq;
  Pending_state _pending;
  Sched_context _own;
  Sched_context *_sched = &_own;
  Timeout *_timeout = nullptr;
};

struct Sim_env
{
  static Cpu_number cpu() { return current_cpu(); }
  static Sim_thread *current() { return Sim::running[cpu().value()]; }
  static Context *context_of(Sim_thread *t) { return reinterpret_cast<Context *>(t); }
  static bool online(Cpu_number c) { return c.value() < 16 && ((Sim::online_mask >> c.value()) & 1); }
  static Queue &pending_rq_q(Cpu_number c);
  static void send_request_ipi(Cpu_number c);
  static Mword &ipi_sent(Cpu_number c);
  static Ready_queue &rq(Cpu_number c) { return Sim::rq(c.value()); }
  static Sched_context *charged(Cpu_number c) { return Sim::charged[c.value()]; }
  static void charge(Sched_context *sc) { Sim::charged[cpu().value()] = sc; }
  static void restart_slice(Sched_context *sc) { charge(sc); ++Sim::restarts; }
  static Sched_context *kernel_sched(Cpu_number c) { return Sim::kernel[c.value()]->own_sched(); }
  static bool kernel_context_drq(Drq::Func f, void *arg);
  static void arm_timeout(Timeout *t, Cpu_number c) { Sim::wheel(c.value()).enqueue(t); }
  static void save_fpu(Sim_thread *t);
  static bool run_drqs_here(Sim_thread *t);
  static void trace(Sim_thread const *, Migration_request const *) {}
  static void relax();
};

using Ops = Migration_ops<Sim_thread, Sim_env>;

// Threads freed with the fixture.
struct Sim_threads
{
  Sim_thread *make(unsigned home, Mword state = Thread_ready);
  ~Sim_threads();
  std::vector<Sim_thread *> made;
};
