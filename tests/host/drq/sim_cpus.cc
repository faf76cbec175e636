#include "sim_cpus.h"
#include <cstdlib>
#include <new>
#include "fakes/fakes.h"

namespace Sim {
Cpu_number running_cpu = Cpu_number(0);
Context *running[Cpus];
Context *kernel[Cpus];
Mword online_mask;
std::vector<unsigned> ipis;
std::function<void(Context *)> on_schedule;

namespace {
Queue pending_q[Cpus];
Local_drq local[Cpus];
Mword sent[Cpus];
}

void reset()
{
  Fake::reset();
  Fake::cpu.irqs_off = true;        // kernel code runs with the CPU lock
  running_cpu = Cpu_number(0);
  for (unsigned c = 0; c < Cpus; ++c)
    {
      running[c] = kernel[c] = nullptr;
      pending_q[c].~Queue();
      new (&pending_q[c]) Queue();
      local[c].~Local_drq();
      new (&local[c]) Local_drq();
      sent[c] = 0;
    }
  online_mask = 0x3;                // CPUs 0 and 1
  ipis.clear();
  on_schedule = nullptr;
}
} // namespace Sim

Cpu_number current_cpu() { return Sim::running_cpu; }
Context *current() { return Sim::running[Sim::running_cpu.value()]; }

Queue &Sim_env::pending_rq_q(Cpu_number c) { return Sim::pending_q[c.value()]; }
Local_drq &Sim_env::local_drq(Cpu_number c) { return Sim::local[c.value()]; }
Mword &Sim_env::ipi_sent(Cpu_number c) { return Sim::sent[c.value()]; }

bool Context::switch_to_kernel_context(Context *k)
{
  // The kernel thread runs and handles its requests on switch-in, then this
  // context is switched back.
  unsigned c = Sim::running_cpu.value();
  Context *me = Sim::running[c];
  Sim::running[c] = k;
  Ops::handle_drq(k);
  Sim::running[c] = me;
  return true;
}

Context *Context_blocks::make(unsigned home_cpu, Mword state)
{
  void *block = std::aligned_alloc(Drq::Block_size, Drq::Block_size);
  Context *c = new (block) Context();
  c->home = c->cpu = Cpu_number(home_cpu);
  c->state_add(state);
  made.push_back(c);
  return c;
}

Context_blocks::~Context_blocks()
{
  for (Context *c : made)
    {
      c->~Context();
      std::free(c);
    }
}
