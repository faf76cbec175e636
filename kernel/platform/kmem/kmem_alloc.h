#pragma once
// The kernel memory allocator: at boot it takes a share of the RAM that the kernel
// info page describes, records it there so that the root pager never hands it out,
// maps it into the kernel heap window with 2 MiB blocks and from then on serves
// power-of-two blocks of 1 KiB to 1 MiB from a buddy allocator. One instance,
// built by Kmem_alloc::create() in Startup::stage2.
#include "qb/kip.h"
#include "platform/kmem/boot_phys_alloc.h"
#include "platform/kmem/buddy_alloc.h"
#include "platform/byte_spin_lock.h"
#include "platform/kmem/region_range_map.h"
#include "platform/kmem.h"
#include "platform/types.h"

class Kernel_page_table;

// Asked to give memory back when the allocator runs dry; answers the bytes freed.
// The slab caches register one.
struct Kmem_reaper
{
  Kmem_reaper *next;
  size_t (*reap)(int desperate);
};

class Kmem_alloc
{
public:
  typedef Qb::Mem_desc Mem_desc;

  // What the allocator is built over.
  struct Setup
  {
    Qb::Kip *kip;
    Mword kmemsize_kib;            // the kernel-memory option, 0 = automatic
    Unsigned64 image_start;        // the kernel image, physical, inclusive end;
    Unsigned64 image_end;          //   image_end < image_start: not described
    Address heap_base, heap_end;   // the heap window
    Kernel_page_table *ptab;
  };

  // The boot step: sizes, reserves and maps kernel memory from the kernel info page
  // and the options, then hands it to the buddy allocator.
  static Kmem_alloc *create();
  static Kmem_alloc *construct(Setup const &s);

  static Kmem_alloc *allocator();          // asserts that it exists
  static Kmem_alloc *allocator_or_null();

  static void add_reaper(Kmem_reaper *r);

  // A block of the smallest 1024 << order not below sz, aligned to its size; null
  // when memory is exhausted even after the reapers ran.
  void *alloc(size_t sz);
  // sz must be the size the block was allocated with.
  void free(size_t sz, void *block);

  // The buddy lists and the usage line.
  void debug_dump();

  Mword total() const { return _total; }
  Mword free_bytes() const { return _buddy.free_bytes(); }
  Buddy_alloc const &buddy() const { return _buddy; }
  Address heap_start() const { return _heap_base; }
  Address heap_top() const { return _heap_cursor; }

  // Boot-only steps, public for their tests.
  // Conventional RAM, rounded inward to 2 MiB, minus everything that must not
  // become kernel memory; answers the Conventional bytes.
  static Unsigned64 create_free_map(Qb::Kip *kip, Region_range_map &map);
  // The share of RAM (count bytes) to take, rounded up to 2 MiB.
  static Mword kernel_memory_size(Unsigned64 count, Mword option_kib,
                                  Mword window = Kmem::Heap_end - Kmem::Heap_base);

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  explicit Kmem_alloc(Setup const &s);

  struct Super_pg
  {
    static bool aligned(Unsigned64 a) { return !(a & (Superpage_size - 1)); }
  };

  bool map_heap(Unsigned64 phys, Mword size, Address *virt);
  void reserve(Region_range_map const &free, Mword size);
  void init_buddy();
  void *locked_alloc(size_t sz);

  Qb::Kip *_kip;
  Kernel_page_table *_ptab;
  Address _heap_base, _heap_cursor, _heap_end;
  Boot_phys_alloc _boot_phys;
  Buddy_alloc _buddy;
  Mword _total = 0;
  Byte_spin_lock _lock;

  static bool _constructed;
  static Kmem_reaper *_reapers;
};
