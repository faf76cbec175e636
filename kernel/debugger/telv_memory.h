#pragma once
// The debugger's access to any memory: a task's, the kernel's or physical memory,
// one 4 KiB page at a time. Translation, the direct map, the 2 MiB window and the
// cache maintenance after a write go through hooks, so the logic runs on the host.
#include <stddef.h>
#include "platform/types.h"

// A memory location: an address together with its space (0 the kernel, 1 physical
// memory, else a task's memory space).
struct Telv_address
{
  enum : Mword { Kernel = 0, Physical = 1 };
  Address addr;
  Mword space;

  static Telv_address kmem_addr(void const *p) { return { reinterpret_cast<Address>(p), Kernel }; }
  static Telv_address phys_addr(Address a) { return { a, Physical }; }
  static Telv_address task_addr(void const *space, Address a)
  { return { a, space ? reinterpret_cast<Mword>(space) : Mword(Kernel) }; }
};

struct Telv_memory_hooks
{
  enum : Unsigned64 { No_phys = ~Unsigned64(0) };
  // The physical address of va in the space (Telv_address::Kernel or a task), No_phys
  // when nothing is mapped there.
  Unsigned64 (*translate)(Mword space, Address va);
  // Where the kernel's direct map shows phys, 0 when it does not.
  Address (*direct)(Unsigned64 phys);
  // True for physical memory the kernel info page lists as RAM.
  bool (*is_ram)(Unsigned64 phys);
  // Points the window at the 2 MiB frame holding phys (device attributes outside
  // RAM) and answers the window's base, 0 when it cannot.
  Address (*map_window)(Unsigned64 frame, bool device);
  // After a write: clean the data cache to the point of unification, invalidate the
  // instruction cache and the branch predictor over [va, va + len).
  void (*sync_code)(Address va, size_t len);
  // The task's debug id; false when the space is not a task's.
  bool (*task_id)(Mword space, Mword *id);
  // True for device registers a read changes (an interrupt acknowledge, a receive
  // FIFO): the debugger never reads them, whatever the operator asks.
  bool (*read_guarded)(Unsigned64 phys);
};

namespace Telv {
enum : Address { Window_base = 0xea200000, Window_size = 0x200000 };
extern Telv_memory_hooks memory_hooks;

// 0 when every byte was read (written), -1 when a page of the range is not mapped
// or, for a read, holds guarded device registers (the bytes before it are done).
int peek_task(Telv_address a, void *buf, size_t len);
int poke_task(Telv_address a, void const *buf, size_t len);

// "kernel", "physical" or "task D:<id>" into buf (NUL-terminated, cut to size).
void space_name(Mword space, Address addr, char *buf, size_t size);
}
