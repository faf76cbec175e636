#include "core/drq/drq_env.h"
#include "core/ipi/ipi.h"
#include "core/drq/cpu_call.h"
#include "platform/cpu/cpu.h"
#include "platform/gic/gic.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace {

// Zeroed is the initial state of all of these: empty, unlocked queues, an idle
// record. No per-CPU constructor is needed.
struct Drq_cpu
{
  Queue pending_rq_q;
  Local_drq local;
  Queue cpu_call_q;
};

DEFINE_PER_CPU Per_cpu<Drq_cpu> drq_cpu;

} // namespace

Queue &Drq_env::pending_rq_q(Cpu_number cpu) { return drq_cpu.cpu(cpu).pending_rq_q; }
Local_drq &Drq_env::local_drq(Cpu_number cpu) { return drq_cpu.cpu(cpu).local; }
// One count of Request IPIs sent, the one the debugger shows.
Mword &Drq_env::ipi_sent(Cpu_number cpu) { return Ipi_stat::cpu(cpu).sent; }
Queue &Drq_env::cpu_call_q(Cpu_number cpu) { return drq_cpu.cpu(cpu).cpu_call_q; }

bool Drq_env::online(Cpu_number cpu)
{
  return cpu.value() < Cpu_number::Max_cpus && ((Cpu::online_mask() >> cpu.value()) & 1);
}

void Drq_env::send_request_ipi(Cpu_number cpu) { Gic::ipi_chip->softint_cpu(cpu.value(), Request_ipi); }

bool Cpu_call::handle_calls()
{
  Cpu_number cpu = current_cpu();
  return handle_calls(Drq_env::cpu_call_q(cpu), cpu);
}
