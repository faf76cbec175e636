#include "platform/io_window.h"
#include "platform/kmem.h"
#include "platform/proc.h"
#include "platform/static_object.h"

extern "C" uint64_t _boot_l2_tables[];

namespace {

Static_object<Io_window> io_window;
unsigned char volatile mmio_lock;   // bit 1 = held

void flush_hyp_tlb_entry(Address va)
{
  asm volatile("dsb ishst\n\tmcr p15, 4, %0, c8, c3, 1\n\tdsb ish\n\tisb"   // TLBIMVAHIS
               : : "r"(va) : "memory");
}

void lock()
{
  while (__atomic_fetch_or(&mmio_lock, 2, __ATOMIC_ACQUIRE) & 2)
    Proc::wfe();
}

void unlock()
{
  __atomic_store_n(&mmio_lock, 0, __ATOMIC_RELEASE);
  Proc::sev();
}

} // namespace

namespace Kmem {

Address mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                 bool global)
{
  Proc::Status s = Proc::cli_save();
  lock();
  if (!io_window.constructed())
    {
      io_window.construct(_boot_l2_tables, Io_window_base, Io_window_end);
      io_window->flush_entry = flush_hyp_tlb_entry;
    }
  Address va = io_window->map(phys, size, Io_window::block_attrs(cached, exec, mem_type, global));
  unlock();
  Proc::sti_restore(s);
  return va;
}

} // namespace Kmem
