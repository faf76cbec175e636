#pragma once
// The I/O window of the kernel address space, where device registers are mapped.
// This is the early form, which maps whole 2 MiB blocks into the boot level-2
// tables; it works before the kernel memory allocator exists.
#include "platform/types.h"

class Io_window
{
public:
  enum : Mword { Granule = Superpage_size };

  // l2 covers the whole 4 GiB: 2048 entries of 2 MiB each.
  Io_window(uint64_t *l2, Address base, Address end) : _l2(l2), _base(base), _end(end), _cursor(base) {}

  // Entry bits of a block: device, normal uncached or cached memory.
  static uint64_t block_attrs(bool cached, bool exec, unsigned mem_type, bool global);

  // The virtual address of phys, mapping it when no matching mapping exists; 0 when
  // the window is full.
  Address map(Unsigned64 phys, size_t size, uint64_t attrs);

  // Called for every newly written entry (TLB maintenance on the board).
  void (*flush_entry)(Address va) = nullptr;

private:
  uint64_t &entry(Address va) { return _l2[va >> Superpage_shift]; }
  bool matches(Address va, Unsigned64 phys, Mword blocks, uint64_t attrs);
  bool is_free(Address va, Mword blocks);
  Address find_free(Address from, Address to, Mword blocks);

  uint64_t *_l2;
  Address _base, _end, _cursor;
};
