#include "platform/kmem/temp_map.h"
#include "platform/kassert.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/per_cpu/current_cpu.h"

Temp_map *Temp_map::_window;

namespace {
enum : unsigned { Page_level = Kernel_page_table::Levels - 1 };
}

bool Temp_map::init(Kernel_page_table *pt)
{
  static_assert((Window_base & (Superpage_size - 1)) == 0 && Mword(Window_size) <= Mword(Superpage_size),
                "the window lies in one level-3 table");
  Kernel_page_table::Pte pte = pt->walk(Window_base, Page_level, pt->table_source());
  if (pte.level() != Page_level)
    return false;
  _pt = pt;
  return true;
}

Address Temp_map::map(unsigned cpu, Unsigned64 phys, Mword attrs)
{
  kassert(_pt && cpu < Max_cpus);
  kassert(_depth[cpu] < Slots_per_cpu);
  Address va = slot_address(cpu, _depth[cpu]);
  Kernel_page_table::Pte pte = _pt->walk(va, Page_level, nullptr);
  kassert(pte.level() == Page_level && !pte.is_valid());
  ++_depth[cpu];
  pte.write((phys & Kernel_page_table::Addr_mask) | Kernel_page_table::entry_bits(attrs, Page_level));
  // The entry was invalid, so no TLB holds it; the barriers let the next access
  // see the new one.
  Proc::dsb();
  Proc::isb();
  return va | Address(phys & (Page_size - 1));
}

void Temp_map::unmap(unsigned cpu, Address va)
{
  kassert(cpu < Max_cpus && _depth[cpu] > 0);
  Address page = va & ~Address(Page_size - 1);
  kassert(page == slot_address(cpu, _depth[cpu] - 1));   // latest first
  Kernel_page_table::Pte pte = _pt->walk(page, Page_level, nullptr);
  kassert(pte.level() == Page_level);
  pte.write(0);
  _pt->flush_tlb(page);
  --_depth[cpu];
}

Temp_map *Temp_map::get()
{
  kassert(_window);
  return _window;
}

Temp_map::Mapping::Mapping(Unsigned64 phys, bool writable, unsigned mem_type)
: _irqs(Proc::cli_save()), _cpu(current_cpu().value())
{
  Mword rights = Kmem::Right_r | (writable ? Mword(Kmem::Right_w) : 0);
  _va = get()->map(_cpu, phys, Kmem::page_attrs(rights, mem_type, true));
}

Temp_map::Mapping::~Mapping()
{
  get()->unmap(_cpu, _va);
  Proc::sti_restore(_irqs);
}
