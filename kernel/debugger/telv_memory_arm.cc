// The debugger's memory access bound to the kernel: page-table walks of tasks and
// of the kernel, the direct map, the 2 MiB window and cache maintenance.
#include "debugger/telv_memory.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/kip/kip.h"
#include "platform/kmem.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/gic/gic.h"
#include "platform/proc.h"

namespace {

// The console UART (the kernel's own serial line).
enum : Unsigned64 { Board_uart_phys = 0x02020000 };

Space *space_of(Mword space) { return reinterpret_cast<Space *>(space); }

bool is_kernel(Mword space)
{
  return space == Telv_address::Kernel || space_of(space) == Task::kernel_task();
}

Unsigned64 translate(Mword space, Address va)
{
  if (is_kernel(space))
    {
      Kernel_page_table *pt = Kmem::kernel_page_table();
      if (!pt)
        return Telv_memory_hooks::No_phys;
      Kernel_page_table::Lookup l = pt->lookup(va);
      return l.valid ? l.phys : Telv_memory_hooks::No_phys;
    }
  Mword phys = static_cast<Mem_space *>(space_of(space))->virt_to_phys(va);
  return phys == Mem_space::No_phys ? Telv_memory_hooks::No_phys : Unsigned64(phys);
}

Address direct(Unsigned64 phys)
{
  Address v = Kmem::phys_to_virt(phys);
  return v == Kmem::No_virt ? 0 : v;
}

bool is_ram(Unsigned64 phys)
{
  Qb::Kip const *k = Kip::kip();
  for (Qb::Mem_desc const &d : k->mem_descs)
    if (!d.is_virtual() && d.type() == Qb::Mem_desc::Conventional && !d.degenerate()
        && phys >= d.start() && phys <= d.end())
      return true;
  return false;
}

Address map_window(Unsigned64 frame, bool device)
{
  Kernel_page_table *pt = Kmem::kernel_page_table();
  if (!pt)
    return 0;
  Kernel_page_table::Pte pte = pt->walk(Telv::Window_base, 1, nullptr);
  if (pte.level() != 1 || pte.is_table())
    return 0;
  Mword attrs = Kmem::page_attrs(Kmem::Right_r | Kmem::Right_w,
                                 device ? Kmem::Mem_device : Kmem::Mem_cached, true);
  pte.write((frame & Kernel_page_table::Addr_mask) | Kernel_page_table::entry_bits(attrs, 1));
  Proc::dsb();
  pt->flush_tlb(Telv::Window_base);
  asm volatile("dsb\n\tisb" ::: "memory");
  return Telv::Window_base;
}

Mword ctr() { Mword v; asm("mrc p15, 0, %0, c0, c0, 1" : "=r"(v)); return v; }

void sync_code(Address va, size_t len)
{
  Mword dline = 4u << ((ctr() >> 16) & 0xf), iline = 4u << (ctr() & 0xf);
  Address end = va + len;
  for (Address a = va & ~(dline - 1); a < end; a += dline)
    asm volatile("mcr p15, 0, %0, c7, c11, 1" : : "r"(a) : "memory");   // DCCMVAU
  asm volatile("dsb" ::: "memory");
  for (Address a = va & ~(iline - 1); a < end; a += iline)
    {
      asm volatile("mcr p15, 0, %0, c7, c5, 1" : : "r"(a) : "memory");  // ICIMVAU
      asm volatile("mcr p15, 0, %0, c7, c5, 7" : : "r"(a) : "memory");  // BPIMVA
    }
  asm volatile("dsb\n\tisb" ::: "memory");
}

bool task_id(Mword space, Mword *id)
{
  Task *t = Task::from_space(space_of(space));
  if (!t)
    return false;
  *id = t->dbg_id();
  return true;
}

// The GIC (distributor, CPU interface, hypervisor and virtual interfaces) and the
// console UART: reading the acknowledge or the receive register takes an interrupt
// or a typed byte from the kernel.
bool read_guarded(Unsigned64 phys)
{
  struct Range { Unsigned64 base, size; };
  static Range const guarded[] = {
    { Gic::Dist_phys & ~Unsigned64(0xffff), 0x10000 },
    { Board_uart_phys, 0x4000 },
  };
  for (Range const &r : guarded)
    if (phys >= r.base && phys - r.base < r.size)
      return true;
  return false;
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST)
{
  Telv::memory_hooks = { translate, direct, is_ram, map_window, sync_code, task_id,
                         read_guarded };
}
