// The board side of system call 1: the caller's page table and the cache
// instructions. Physical ranges are maintained through the kernel's identity mapping
// of RAM; a piece the kernel does not map one to one is left alone.
#include "core/thread.h"
#include "core/entry/syscall.h"
#include "objects/mem/mem_op.h"
#include "objects/mem/space.h"
#include "platform/cache.h"
#include "platform/init_calls.h"
#include "platform/kmem/kernel_page_table.h"

namespace {

struct Caller_space : Mem_op::Space_view
{
  Mem_space &mem;
  explicit Caller_space(Mem_space &m) : mem(m) {}

  bool lookup(Address va, Unsigned64 *phys, unsigned *order) override
  {
    Mword p = 0;
    bool mapped = mem.v_lookup(va >> Page_shift, &p, order, nullptr);
    *phys = p;
    return mapped;
  }
};

// True when the kernel maps [phys, phys + size) one to one (all of RAM is).
bool identity_mapped(Unsigned64 phys, Mword size)
{
  if (phys >> 32 || (phys + size - 1) >> 32)
    return false;
  Kernel_page_table *pt = Kmem::kernel_page_table();
  for (Unsigned64 a = phys & ~Unsigned64(Superpage_size - 1); a < phys + size; a += Superpage_size)
    {
      Kernel_page_table::Lookup l = pt->lookup(Address(a));
      if (!l.valid || l.phys != a)
        return false;
    }
  return true;
}

struct Board_cache : Mem_op::Cache_ops
{
  void clean(Unsigned64 phys, Mword size) override
  {
    if (identity_mapped(phys, size))
      Cache::clean_range(Address(phys), Address(phys) + size);
  }
  void clean_inv(Unsigned64 phys, Mword size) override
  {
    if (identity_mapped(phys, size))
      Cache::clean_inv_range(Address(phys), Address(phys) + size);
  }
  void inv_icache() override { Cache::inv_icache(); }
  void flush_all() override { Cache::flush_dcache_all(); }
};

void sys_mem_op(Syscall_frame *f)
{
  Context *self = current();
  Space *s = Space::of(self);
  if (!s)
    return;
  Caller_space view(s->mem_space());
  Board_cache cache;
  self->set_mem_op(true);
  Mem_op::user_cache_op(f->tag, f->r1, f->obj_ref, view, cache);
  self->set_mem_op(false);
}

// The cache flush that older user code asks for with a trapping svc (r7 = 0xf0002):
// the same maintenance as operation 3 of system call 1 over [start, end).
bool cache_emulation(Mword start, Mword end)
{
  Context *self = current();
  Space *s = Space::of(self);
  if (!s)
    return false;
  Caller_space view(s->mem_space());
  Board_cache cache;
  self->set_mem_op(true);
  Mem_op::user_cache_op(3, start, end, view, cache);
  self->set_mem_op(false);
  return true;
}

// The word at a user address of the current thread, read through the kernel's
// identity mapping of RAM; false when nothing readable is mapped there.
bool fetch_user_word(Thread *t, Address va, Mword *word)
{
  Space *s = Space::of(t);
  if (!s || (va & 3))
    return false;
  Mword phys = 0;
  unsigned order = 0;
  Page_attribs a;
  if (!s->mem_space().v_lookup(va >> Page_shift, &phys, &order, &a) || !(a.rights & Page_attribs::R))
    return false;
  Unsigned64 pa = Unsigned64(phys) + (va & ((Mword(1) << order) - 1));
  if (!identity_mapped(pa, 4))
    return false;
  *word = *reinterpret_cast<Mword const volatile *>(Address(pa));
  return true;
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 5)
{
  Syscall::table[Syscall::Cache_op] = sys_mem_op;
  Thread::cache_emulation = cache_emulation;
  Thread::fetch_user_word = fetch_user_word;
}
