#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem.h"
#include "platform/proc.h"

Kernel_page_table::Pte Kernel_page_table::walk(Address va, unsigned level, Table_source alloc)
{
  uint64_t *table = _l1;
  for (unsigned l = 0;; ++l)
    {
      uint64_t *e = &table[index(va, l)];
      if (l == level)
        return Pte(e, l);
      if ((*e & Type_mask) != Table_desc)
        {
          if ((*e & Valid) || !alloc)
            return Pte(e, l);
          void *t = alloc();
          if (!t)
            return Pte(e, l);
          Unsigned64 phys = _hooks.to_phys(reinterpret_cast<Address>(t));
          kassert(phys != Kmem::No_phys);
          Proc::dsb();   // the zeroed table before the walker can see it
          *e = (phys & Addr_mask) | Table_desc;
        }
      table = reinterpret_cast<uint64_t *>(_hooks.to_virt(*e & Addr_mask));
    }
}

uint64_t Kernel_page_table::entry_bits(Mword attrs, unsigned level)
{
  uint64_t b = Access_flag | Inner_shareable | Ap_bit6;
  unsigned type = (attrs & Kmem::Type_mask) >> Kmem::Type_shift;
  if (type == Kmem::Mem_cached)
    b |= Attr_cached;
  else if (type == Kmem::Mem_uncached)
    b |= Attr_uncached;
  if (!(attrs & Kmem::Right_w))
    b |= Read_only;
  if (!(attrs & Kmem::Right_x))
    b |= Execute_never;
  if (!(attrs & Kmem::Global))
    b |= Not_global;
  return b | (level == Levels - 1 ? Page_desc : Block_desc);
}

bool Kernel_page_table::map(Unsigned64 phys, Address va, Mword sz, Mword attrs, unsigned level)
{
  kassert(level < Levels);
  Mword mask = (Mword(1) << shift(level)) - 1;
  kassert(!((phys >> Base_shift) & mask));
  kassert(!(va & mask));
  kassert(!(sz & mask));
  if (Unsigned64(va) + sz > 0x100000000ull)
    return false;

  uint64_t bits = entry_bits(attrs, level);
  for (Mword off = 0; off < sz; off += mask + 1)
    {
      Pte pte = walk(va + off, level, _hooks.alloc_table);
      if (pte.level() != level || pte.is_table())
        return false;
      pte.write(((phys + off) & Addr_mask) | bits);
    }
  Proc::dsb();
  return true;
}

Kernel_page_table::Lookup Kernel_page_table::lookup(Address va)
{
  Pte pte = walk(va, Levels - 1, nullptr);
  if (!pte.is_valid() || pte.is_table())
    return Lookup{ false, 0, 0, pte.level() };
  Unsigned64 granule = Unsigned64(1) << pte.page_order();
  return Lookup{ true, (pte.value() & Addr_mask & ~(granule - 1)) + (va & (granule - 1)),
                 pte.value() & ~Addr_mask & ~uint64_t(Type_mask), pte.level() };
}

void Kernel_page_table::unmap_page(Address va)
{
  Pte pte = walk(va, Levels - 1, nullptr);
  if (pte.level() == Levels - 1)
    pte.write(0);
}

void Kernel_page_table::map_heap_block(Address va, Unsigned64 phys)
{
  Pte pte = walk(va, 1, nullptr);
  kassert(pte.page_order() == Config::SUPERPAGE_SHIFT);
  kassert(!pte.is_valid());
  pte.write((phys & Addr_mask)
            | entry_bits(Kmem::page_attrs(Kmem::Right_r | Kmem::Right_w, Kmem::Mem_cached, true), 1));
  Proc::dsb();
  flush_tlb(va);
}
