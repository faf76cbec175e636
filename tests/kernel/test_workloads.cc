// Test-only boot workloads. They run before the standard workload and are chosen by
// words "test=NAME" on the kernel's own command line (boot module of type 1).
#include "core/boot_workload.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "core/ipi/ipi.h"
#include "platform/per_cpu/current_cpu.h"
#include "core/timer_tick.h"
#include "platform/console/kout.h"
#include "platform/delay.h"
#include "platform/proc.h"
#include "platform/fpu/fpu.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/slab/slab_cache.h"
#include "test_cmdline.h"

namespace {

bool volatile assertion_holds = false;

// The tick interrupt really fires: wait for ten ticks with interrupts enabled.
void count_ticks()
{
  Mword first = Timer_tick::count();
  Unsigned64 t0 = Delay::clock_us();
  Mword n;
  // The count seen by the loop: a tick may come between that read and the print.
  while ((n = Timer_tick::count() - first) < 10 && Delay::clock_us() - t0 < 1000000)
    Proc::wfi();
  kprintf("kernel test: %lu timer ticks in %llu ms\n", n, (Delay::clock_us() - t0) / 1000);
}

char const *type_name(Mword t)
{
  switch (t)
    {
    case Qb::Mem_desc::Conventional: return "Conventional";
    case Qb::Mem_desc::Reserved: return "Reserved";
    case Qb::Mem_desc::Kernel_tmp: return "Kernel_tmp";
    case Qb::Mem_desc::Bootloader: return "Bootloader";
    default: return "other";
    }
}

// The kernel info page after boot: descriptors, features, and the user-callable
// microsecond routine against the kernel's own clock.
void check_kip()
{
  Qb::Kip *k = Kip::kip();
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs; ++i)
    {
      Qb::Mem_desc const &d = k->mem_descs[i];
      if (d.type())
        kprintf("kernel test: KIP desc %08lx-%08lx %s%s\n", Mword(d.start()), Mword(d.end()),
                type_name(d.type()), d.is_virtual() ? " virtual" : "");
    }
  char const *f = k->version_string();
  while (*f++)
    ;
  for (; *f; f += __builtin_strlen(f) + 1)
    kprintf("kernel test: KIP feature %s\n", f);

  auto clock_us = reinterpret_cast<Unsigned64 (*)()>(reinterpret_cast<Address>(k) + Qb::Kip::Clock_us_offset);
  auto clock_ns = reinterpret_cast<Unsigned64 (*)()>(reinterpret_cast<Address>(k) + Qb::Kip::Clock_ns_offset);
  Unsigned64 before = Delay::clock_us();
  Unsigned64 us = clock_us();
  Unsigned64 ns = clock_ns();
  Unsigned64 after = Delay::clock_us();
  // The routines scale the counter themselves: allow them one microsecond of rounding.
  bool ok = before <= us + 1 && us <= after + 1 && before * 1000 <= ns + 1000 && ns <= (after + 2) * 1000;
  kprintf("kernel test: KIP clock %s (%llu <= %llu <= %llu us, %llu ns)\n",
          ok ? "agrees" : "DISAGREES", before, us, after, ns);
}

// Kernel memory on the board: buddy blocks of every order, a slab cache, and the
// allocator's own account of it.
void check_kmem()
{
  Kmem_alloc *a = Kmem_alloc::allocator();
  void *blocks[11];
  bool ok = true;
  for (unsigned o = 0; o < 11; ++o)
    {
      blocks[o] = a->alloc(1024u << o);
      ok = ok && blocks[o] && !(reinterpret_cast<Mword>(blocks[o]) & ((1024u << o) - 1));
      if (blocks[o])
        *static_cast<Mword volatile *>(blocks[o]) = o;   // the heap is mapped and writable
    }
  for (unsigned o = 0; o < 11; ++o)
    if (blocks[o])
      a->free(1024u << o, blocks[o]);
  Slab_cache *fpu = Fpu::state_cache();
  void *e1 = fpu->alloc(), *e2 = fpu->alloc();
  ok = ok && e1 && e2 && e1 != e2;
  fpu->free(e1);
  fpu->free(e2);
  kprintf("kernel test: kernel memory %s\n", ok ? "works" : "FAILS");
  a->debug_dump();
}

// An IPI sent to the own CPU arrives through the GIC and is counted both ways.
void self_ipi()
{
  Cpu_number me = current_cpu();
  Ipi::send(me, Ipi::Global_request);
  Ipi::send(me, Ipi::Request);
  Unsigned64 t0 = Delay::clock_us();
  while (Ipi_stat::cpu(me).rcvd < 2 && Delay::clock_us() - t0 < 100000)
    Proc::wfi();
  char line[64];
  Ipi_stat::print(me, line, sizeof(line));
  kprintf("kernel test: %s\n", line);
}

void run_selected_tests()
{
  if (test_selected("ipi"))
    self_ipi();
  if (test_selected("kmem"))
    check_kmem();
  if (test_selected("ticks"))
    count_ticks();
  if (test_selected("kip"))
    check_kip();
  if (test_selected("panic"))
    panic("kernel test: panic after the banner");
  if (test_selected("assert"))
    kassert(assertion_holds);
  if (test_selected("fault"))
    (void)*reinterpret_cast<Mword volatile *>(0xdead0000);   // nothing is mapped there
}

} // namespace

BOOT_WORKLOAD(10, run_selected_tests);
