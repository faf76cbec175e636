#pragma once
// Building the RAM and I/O maps from the memory descriptors of the kernel info page.
#include "mem_man.h"
#include "qb/kip.h"

namespace Kalvo {

// Physical ranges the kernel drives itself on this board: the interrupt controller
// (distributor, CPU interface, and the hypervisor and virtual CPU interfaces), the
// console UART and the watchdog. They are kept out of the I/O map.
struct Phys_range
{
  Mword start;
  Mword end;     // inclusive
};
extern Phys_range const kernel_devices[];
extern unsigned const num_kernel_devices;

// True when the page is a kernel info page of this kernel (the top byte of the
// version word); otherwise warns, tells the debugger "FATAL" and answers false.
bool check_kernel(Qb::Kip const *kip, Qb::Basic_ostream &out);

// Fills ram and io. RAM is added first, then the device and boot-loader ranges, then
// what the kernel reserves, so that the order of the descriptors decides nothing: a
// later range never brings back what an earlier pass removed. Answers false, and the
// region in *failed, when a map refused one.
bool build_maps(Qb::Kip const *kip, Mem_man &ram, Mem_man &io, Region *failed);

// The full dump of both maps.
void dump_maps(Qb::Basic_ostream &out, Mem_man const &ram, Mem_man const &io);

} // namespace Kalvo
