#include "core/ipi/thread_cpu_state.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace {

DEFINE_PER_CPU Per_cpu<Mword> nesting_count;
DEFINE_PER_CPU Per_cpu<Address> debug_stack;

void alloc_debug_stack(void *self, Cpu_number cpu)
{
  // The area of "no CPU" gets the early constructors too, but nothing traps there.
  if (cpu.is_nil())
    return;
  void *block = Thread_cpu_state::debug_stack_block();
  static_cast<Per_cpu<Address> *>(self)->cpu(cpu) =
      block ? reinterpret_cast<Address>(block) + Thread_cpu_state::Debug_stack_size : 0;
}

} // namespace

namespace Thread_cpu_state {

Mword &nesting(Cpu_number cpu) { return nesting_count.cpu(cpu); }
Address debug_stack_top(Cpu_number cpu) { return debug_stack.cpu(cpu); }

void init_boot_cpu()
{
  // A zeroed copy is already the counter's initial state; it is registered all the
  // same so that the table lists every per-CPU variable of this unit.
  Per_cpu_data::add_ctor(Per_cpu_data::nop_ctor, &nesting_count);
  alloc_debug_stack(&debug_stack, Cpu_number::boot_cpu());
  Per_cpu_data::add_ctor(alloc_debug_stack, &debug_stack);
}

} // namespace Thread_cpu_state
