#pragma once
// The number of the CPU the caller runs on. A thread lives in a 4 KiB block with its
// context at the bottom and its kernel stack above, so the running context is found
// by clearing the low 12 bits of the stack pointer, and the CPU is its `cpu` field.
//
// Before the boot thread exists the boot CPU runs on the boot stack, whose 4 KiB
// bases hold stack contents, not a context: there the answer is the boot CPU.
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

namespace Current_cpu {

enum : Mword
{
  Thread_block_size = 4096,
  // Behind the context's interface pointer and its state word; the context's layout
  // keeps its `cpu` field here.
  Context_cpu_offset = 8,
};

// The CPU of the code running with stack pointer sp; [boot_stack_lo, boot_stack_hi]
// is the boot stack, its top included (the stack pointer of an empty stack).
inline Cpu_number of_stack(Address sp, Address boot_stack_lo, Address boot_stack_hi)
{
  if (sp - boot_stack_lo <= boot_stack_hi - boot_stack_lo)
    return Cpu_number::boot_cpu();
  Address context = sp & ~(Thread_block_size - 1);
  // Volatile: a thread that migrated meanwhile finds another number there.
  return Cpu_number(*reinterpret_cast<unsigned const volatile *>(context + Context_cpu_offset));
}

} // namespace Current_cpu

#ifdef __arm__
extern "C" char _boot_stack_base[], _kernel_stack_top[];

inline Cpu_number current_cpu()
{
  Address sp;
  asm("mov %0, sp" : "=r"(sp));
  return Current_cpu::of_stack(sp, reinterpret_cast<Address>(_boot_stack_base),
                               reinterpret_cast<Address>(_kernel_stack_top));
}
#else
// Host tests say which CPU runs.
Cpu_number current_cpu();
#endif
