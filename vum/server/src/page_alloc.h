#pragma once
// The root task's stock of free physical memory: an address-sorted list of free
// blocks whose 8-byte headers live inside the free memory itself, handed out first
// fit. The root task maps memory one to one, so an address is both physical and its
// own. Ends are computed in 64 bits: a block may end at the top of the address space.
#include <stddef.h>
#include "qb/defs.h"

namespace Vum {

class Dbg;

// Whether memory handed out may come back (the kernel keeps a mapping database):
// without it freed memory stays lost, since it could still be mapped somewhere.
extern bool has_mapdb;

class Page_alloc
{
public:
  struct Block
  {
    qb_addr_t next;
    qb_umword_t size;
  };

  // Where the header of a free block at an address lives: the address itself on the
  // board; host tests may keep headers of made-up addresses elsewhere.
  using Header_at = Block *(*)(qb_addr_t);

  explicit Page_alloc(Header_at h = nullptr) : _at(h) {}

  static Page_alloc &get();

  // First fit of size bytes aligned to align (0 or less than 8: 8) with the piece
  // inside [min_addr, max_addr] (inclusive). 0 when nothing fits.
  qb_addr_t alloc(size_t size, size_t align, qb_addr_t min_addr, qb_addr_t max_addr);

  // As much as possible between min_size and *max_size (a multiple of gran); the
  // length taken is written to *max_size.
  qb_addr_t alloc_max(size_t min_size, size_t *max_size, size_t align, size_t gran,
                      qb_addr_t min_addr, qb_addr_t max_addr);

  // Gives [addr, addr + size) to the stock; initial memory (new from the root pager)
  // is trimmed inward to the granule, returned memory is taken as it was handed out.
  void free(qb_addr_t addr, qb_uint64_t size, bool initial = false);

  qb_uint64_t avail() const;
  void dump(Dbg const &d) const;

private:
  enum : unsigned { Granule = 8 };
  Block *at(qb_addr_t a) const
  { return _at ? _at(a) : reinterpret_cast<Block *>(static_cast<uintptr_t>(a)); }
  qb_uint64_t end(qb_addr_t a) const { return qb_uint64_t(a) + at(a)->size; }
  // Takes [start, start + len) out of the block at b (prev: its predecessor or 0).
  qb_addr_t carve(qb_addr_t prev, qb_addr_t b, qb_uint64_t start, qb_uint64_t len);
  void link_after(qb_addr_t prev, qb_addr_t b);
  void merge();

  Header_at _at;
  qb_addr_t _head = 0;
};

// The page array: one reference count per 4-KiB page of the found memory.
struct Pages
{
  static qb_addr_t base_addr;
  static qb_uint64_t max_addr;      // exclusive
  static qb_uint32_t *array;

  static qb_uint32_t &ref_count(qb_addr_t addr);
  static qb_uint32_t inc(qb_addr_t addr) { return __atomic_add_fetch(&ref_count(addr), 1, __ATOMIC_SEQ_CST); }
  static qb_uint32_t dec(qb_addr_t addr) { return __atomic_sub_fetch(&ref_count(addr), 1, __ATOMIC_SEQ_CST); }
};

} // namespace Vum
