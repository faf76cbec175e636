#include "platform/cpu_early.h"
#include "platform/types.h"

extern "C" char hyp_vector_table[];

namespace Cpu_early {

void init()
{
  asm volatile("mcr p15, 4, %0, c12, c0, 0\n\tisb" : : "r"(hyp_vector_table) : "memory"); // HVBAR
}

void set_domain_access()
{
  asm volatile("mcr p15, 0, %0, c3, c0, 0\n\tisb" : : "r"(Mword(1)) : "memory");        // DACR
}

} // namespace Cpu_early
