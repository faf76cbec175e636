#include "sim_threads.h"
#include <new>

namespace Sim {
Sim_thread *running[Cpus];
Sim_thread *kernel[Cpus];
Sched_context *charged[Cpus];
Mword online_mask;
std::deque<unsigned> ipis;
std::vector<unsigned> ipis_sent;
int kernel_drqs, restarts, relaxes;
std::function<void()> on_relax;

namespace {
Queue pending_q[Cpus];
Mword sent[Cpus];
Ready_queue queues[Cpus];
Timeout_queue wheels[Cpus];
}

void reset()
{
  Fake::reset();
  Sched_fake::reset_per_cpu_state();
  Fake::cpu.irqs_off = Fake::cpu.fiqs_off = true;   // kernel code runs with the CPU lock
  for (unsigned c = 0; c < Cpus; ++c)
    {
      running[c] = kernel[c] = nullptr;
      charged[c] = nullptr;
      pending_q[c].~Queue();
      new (&pending_q[c]) Queue();
      queues[c].~Ready_queue();
      new (&queues[c]) Ready_queue();
      wheels[c].~Timeout_queue();
      new (&wheels[c]) Timeout_queue();
      sent[c] = 0;
    }
  online_mask = 0x7;                // CPUs 0, 1 and 2
  ipis.clear();
  ipis_sent.clear();
  kernel_drqs = restarts = relaxes = 0;
  on_relax = nullptr;
}

Ready_queue &rq(unsigned cpu) { return queues[cpu]; }
Timeout_queue &wheel(unsigned cpu) { return wheels[cpu]; }

void run_on(unsigned cpu) { Sched_fake::running_cpu = Cpu_number(cpu); }

void take_request_ipi(unsigned cpu)
{
  Cpu_number was = current_cpu();
  run_on(cpu);
  Queue &pq = pending_q[cpu];
  for (;;)
    {
      Queue_item *qi;
      {
        Queue_guard g(pq);
        qi = pq.first();
        if (!qi)
          break;
        pq.dequeue(qi);
      }
      Sim_thread *t = Sim_thread::of(qi);
      if (t->migration_pending())
        {
          if (t == running[cpu])
            Ops::take_migration_request(t);
          else
            Ops::serve_migration_request(t);
          if (t->home_cpu() != Cpu_number(cpu))
            continue;
        }
      else if (t->state() & Thread_migrate)
        {
          t->state_del(Thread_migrate);
          Ops::arrive_on_cpu(t);
        }
      if (t != running[cpu] && (t->state() & Thread_ready_mask))
        rq(cpu).enqueue(t->sched(), true);
    }
  Sched_fake::running_cpu = was;
}

void deliver_ipis()
{
  while (!ipis.empty())
    {
      unsigned c = ipis.front();
      ipis.pop_front();
      take_request_ipi(c);
    }
}
} // namespace Sim

Queue &Sim_env::pending_rq_q(Cpu_number c) { return Sim::pending_q[c.value()]; }
Mword &Sim_env::ipi_sent(Cpu_number c) { return Sim::sent[c.value()]; }

void Sim_env::send_request_ipi(Cpu_number c)
{
  Sim::ipis.push_back(c.value());
  Sim::ipis_sent.push_back(c.value());
}

bool Sim_env::kernel_context_drq(Drq::Func f, void *arg)
{
  // The kernel thread runs the request with the requester switched out, and
  // stays the running thread of this CPU.
  ++Sim::kernel_drqs;
  unsigned c = cpu().value();
  Sim::running[c] = Sim::kernel[c];
  return f(nullptr, nullptr, arg) & Drq::Need_resched;
}

void Sim_env::save_fpu(Sim_thread *t)
{
  if (t->fpu_owner)
    {
      t->fpu_owner = false;
      ++t->fpu_saves;
    }
}

bool Sim_env::run_drqs_here(Sim_thread *t)
{
  t->state_del(Thread_migrate);
  ++t->offline_drq_runs;
  return false;
}

void Sim_env::relax()
{
  // A request nobody serves would spin for ever: fail the test instead.
  if (++Sim::relaxes > 100)
    throw Fake::Kernel_stop("the requester spins for ever");
  // A spin turn runs with interrupts enabled; the handlers take the CPU lock.
  Proc::cli();
  if (Sim::on_relax)
    Sim::on_relax();
  else
    Sim::deliver_ipis();
  Proc::sti();
}

bool Sim_thread::handle_drq()
{
  ++drq_runs;
  if (state() & Thread_migrate)
    {
      state_del(Thread_migrate);
      Ops::arrive_on_cpu(this);
    }
  return !(state() & Thread_ready_mask);
}

Sim_thread *Sim_threads::make(unsigned home, Mword state)
{
  Sim_thread *t = new Sim_thread();
  t->set_home_cpu(Cpu_number(home));
  t->state_add(state);
  made.push_back(t);
  return t;
}

Sim_threads::~Sim_threads()
{
  for (Sim_thread *t : made)
    delete t;
}
