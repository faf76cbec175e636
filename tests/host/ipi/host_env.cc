#include "host_env.h"
#include "core/ipi/ipi_irqs.h"
#include "core/ipi/thread_cpu_state.h"
#include "platform/init_calls.h"
#include "platform/per_cpu/per_cpu_binding.h"

namespace Ipi_host {
Cpu_number running_cpu = Cpu_number::boot_cpu();
std::vector<Hit> hits;
std::vector<void *> stack_blocks;
Tb_entry entry;

void reset()
{
  running_cpu = Cpu_number::boot_cpu();
  hits.clear();
  stack_blocks.clear();
}
}

Cpu_number current_cpu() { return Ipi_host::running_cpu; }

// Only CPU 0 runs in these tests; its copies are the section itself.
namespace Per_cpu_binding {
Address section_start() { return 0; }
Mword section_size() { return 0; }
void *alloc_area(Mword) { return nullptr; }
}
namespace Init_calls { void run_late() {} }

void Thread_ipi::serve_request_ipi(Irq_base *i, Mword a) { Ipi_host::hits.push_back({ "request", i, a }); }
void Thread_ipi::serve_global_request_ipi(Irq_base *i, Mword a) { Ipi_host::hits.push_back({ "global", i, a }); }
void Thread_ipi::serve_debug_ipi(Irq_base *i, Mword a) { Ipi_host::hits.push_back({ "debug", i, a }); }
void Thread_ipi::serve_timer_ipi(Irq_base *i, Mword a) { Ipi_host::hits.push_back({ "timer", i, a }); }

void *Thread_cpu_state::debug_stack_block()
{
  if (Ipi_host::stack_blocks.empty())
    return nullptr;
  void *b = Ipi_host::stack_blocks.front();
  Ipi_host::stack_blocks.erase(Ipi_host::stack_blocks.begin());
  return b;
}

namespace Telv_tbuf {
unsigned (*current_cpu)();
Mword (*current_context)();

Tb_entry *new_entry()
{
  Ipi_host::entry = Tb_entry{};
  Ipi_host::entry.number = 1 + Tb_entry::Uncommitted;
  return &Ipi_host::entry;
}
}
