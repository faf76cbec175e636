#pragma once
// Short-lived kernel mappings of arbitrary physical frames. In hyp mode the kernel
// reaches user memory only where it is also kernel memory; everything else (an
// instruction at a translated user address, cache maintenance over a user frame)
// goes through this window: each CPU owns a few 4 KiB slots of it, used in stack
// order, so a nested use (an exception path inside another) takes the next slot.
// The window's level-3 table is made at boot, so mapping never allocates.
//
//   {
//     Temp_map::Mapping m(phys);                 // interrupts stay masked
//     Mword insn = *static_cast<Mword *>(m.ptr());
//   }                                             // unmapped, TLB entry gone
#include "platform/kmem.h"
#include "platform/proc.h"
#include "platform/types.h"

class Kernel_page_table;

class Temp_map
{
public:
  enum : Address { Window_base = 0xec000000 };
  enum : unsigned { Slots_per_cpu = 4, Max_cpus = 16 };
  enum : Mword { Window_size = Slots_per_cpu * Max_cpus * Page_size };

  // Makes the window's table in pt; false when it cannot be had.
  bool init(Kernel_page_table *pt);

  // The kernel address of phys, mapped in cpu's next slot with the attribute word
  // attrs (see Kmem::Page_attr). Too deep a nesting is a kernel fault.
  Address map(unsigned cpu, Unsigned64 phys, Mword attrs);
  // Ends cpu's latest mapping; va must be its address (any byte of the page).
  void unmap(unsigned cpu, Address va);

  unsigned depth(unsigned cpu) const { return _depth[cpu]; }
  static constexpr Address slot_address(unsigned cpu, unsigned slot)
  { return Window_base + (cpu * Slots_per_cpu + slot) * Page_size; }

  // The kernel's window (after the early start-up step built it).
  static Temp_map *get();
  // Installs the window get() answers (the start-up step; host tests their own).
  static void set_window(Temp_map *w) { _window = w; }

  // One mapping for a scope, on the calling CPU, with interrupts masked meanwhile so
  // that the thread neither migrates nor lets another use the slot.
  class Mapping
  {
  public:
    explicit Mapping(Unsigned64 phys, bool writable = false, unsigned mem_type = Kmem::Mem_cached);
    ~Mapping();
    Mapping(Mapping const &) = delete;
    Mapping &operator=(Mapping const &) = delete;

    Address virt() const { return _va; }
    void *ptr() const { return reinterpret_cast<void *>(_va); }

  private:
    Proc::Status _irqs;
    unsigned _cpu;
    Address _va;
  };

private:
  static Temp_map *_window;
  Kernel_page_table *_pt = nullptr;
  unsigned _depth[Max_cpus] = {};
};
