#include "platform/kip/kip.h"
#include "platform/panic.h"

extern Qb::Kip kernel_info_page;   // the .kip section

namespace Kip {

namespace {
Qb::Kip *global_kip;
}

Qb::Kip *kip() { return global_kip; }

void init()
{
  global_kip = &kernel_info_page;
  global_kip->scheduler_granularity = 1000;
  global_kip->kip_sys_version = 1;
  add_mem_desc(global_kip, Qb::Mem_desc::make(0, 0xffffffff, Qb::Mem_desc::Conventional, true));
}

unsigned add_mem_desc(Qb::Kip *k, Qb::Mem_desc d)
{
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs; ++i)
    if (k->mem_descs[i].type() == Qb::Mem_desc::Undefined)
      {
        k->mem_descs[i] = d;
        return i;
      }
  panic("Too few memory descriptors in KIP");
}

} // namespace Kip
