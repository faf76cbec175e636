#pragma once
// The kernel's hyp page table in the long-descriptor format: a first level of four
// 1 GiB entries, second-level tables of 2 MiB entries and third-level tables of
// 4 KiB pages. The tables are plain memory; what touches the hardware (TLB and cache
// maintenance) and how table addresses translate goes through hooks, so that the
// logic runs on the host over ordinary buffers.
#include "platform/kassert.h"
#include "platform/types.h"

class Kernel_page_table
{
public:
  enum : unsigned { Levels = 3, Entries = 512, Base_shift = 0 };
  enum : uint64_t
  {
    Valid = 0x1, Type_mask = 0x3, Table_desc = 0x3, Block_desc = 0x1, Page_desc = 0x3,
    Attr_uncached = 0x04, Attr_cached = 0x08, Ap_bit6 = 0x40, Read_only = 0x80,
    Inner_shareable = 0x300, Access_flag = 0x400, Not_global = 0x800,
    Execute_never = uint64_t(0x400000) << 32,
    Addr_mask = 0x000000fffffff000ull,   // bits 39-12
  };
  struct Config { enum : unsigned { SUPERPAGE_SHIFT = Superpage_shift }; };

  // Granule shift of a level: 30, 21, 12.
  static constexpr unsigned shift(unsigned level) { return 30 - 9 * level; }

  // One entry of the table, with the level it was found at.
  class Pte
  {
  public:
    Pte(uint64_t *e, unsigned level) : _e(e), _level(level) {}
    bool is_valid() const { return *_e & Valid; }
    bool is_table() const { return _level < Levels - 1 && (*_e & Type_mask) == Table_desc; }
    unsigned page_order() const { return shift(_level); }
    unsigned level() const { return _level; }
    uint64_t value() const { return *_e; }
    void write(uint64_t v) { *_e = v; }

  private:
    uint64_t *_e;
    unsigned _level;
  };

  // A zeroed 4 KiB block for a new table, or null.
  typedef void *(*Table_source)();

  struct Hooks
  {
    Address (*to_virt)(Unsigned64 phys);       // where the kernel reaches a table
    Unsigned64 (*to_phys)(Address virt);       // what a table descriptor holds
    void (*flush_tlb)(Address va);             // one hyp TLB entry, inner shareable
    void (*clean_dcache)(Address start, Address end);
    Table_source alloc_table;                  // tables for map; null: none
  };

  Kernel_page_table(uint64_t *l1, Hooks const &hooks) : _l1(l1), _hooks(hooks) {}

  // The entry for va at the given level, linking tables from alloc on the way
  // (null: only existing ones). When the walk cannot go on (a block on the way, a
  // missing table) it answers the entry where it stopped.
  Pte walk(Address va, unsigned level, Table_source alloc);

  // Entry bits of map for the attribute word (see Kmem::Page_attr).
  static uint64_t entry_bits(Mword attrs, unsigned level);

  // Maps [phys, phys + sz) at va in entries of the given level. False when a table
  // is missing and cannot be had, or a block or a table is in the way.
  bool map(Unsigned64 phys, Address va, Mword sz, Mword attrs, unsigned level);

  struct Lookup
  {
    bool valid;
    Unsigned64 phys;     // of va itself
    uint64_t attrs;      // the entry without address and descriptor-type bits
    unsigned level;
  };
  Lookup lookup(Address va);

  // Clears the 4 KiB entry of va, if there is one (no TLB maintenance).
  void unmap_page(Address va);

  // A 2 MiB block of kernel heap (cached, read-write, never executable) in a slot
  // that must be empty.
  void map_heap_block(Address va, Unsigned64 phys);

  void flush_tlb(Address va) { if (_hooks.flush_tlb) _hooks.flush_tlb(va); }
  void clean_dcache(Address start, Address end)
  { if (_hooks.clean_dcache) _hooks.clean_dcache(start, end); }
  Table_source table_source() const { return _hooks.alloc_table; }

private:
  static unsigned index(Address va, unsigned level)
  { return level == 0 ? va >> 30 : (va >> shift(level)) & (Entries - 1); }

  uint64_t *_l1;
  Hooks _hooks;
};

namespace Kmem {
// The kernel page table in use (the boot tables, built at the image-region step).
Kernel_page_table *kernel_page_table();
void set_kernel_page_table(Kernel_page_table *pt);

// A zeroed 4 KiB table from the kernel memory allocator; null while it does not
// exist or is exhausted.
void *alloc_table_block();
}
