// The root task's benchmark: a client started by the root task's test build on the
// test kernel, which lets user mode read the cycle counter (one count per instruction
// under QEMU with -icount shift=0). Figures: a lookup in "rom", and the map of a
// page-wise dataspace's page that nobody touched yet.
#include <stdio.h>
#include "ipc/clients.h"
#include "sys/env.h"
#include "sys/sys.h"
#include "cycles.h"

namespace {

enum : unsigned { Runs = 31, Warm_up = 3 };

qb_umword_t nop_cost()
{
  qb_umword_t n[Runs];
  for (unsigned i = 0; i < Runs; ++i)
    {
      qb_umword_t const a = cycles();
      qb_umword_t const b = cycles();
      n[i] = b - a;
    }
  return median(n, Runs);
}

qb_cap_sel_t next_slot;

struct Slots : Tavo::Slot_alloc
{
  qb_cap_sel_t alloc() override
  {
    qb_cap_sel_t s = next_slot;
    next_slot += 0x1000;
    return s;
  }
  void free(qb_cap_sel_t) override {}
} slots;

qb_umword_t runs[Runs + Warm_up];

} // namespace

int main()
{
  next_slot = qb_cap_sel(Tavo::env()->first_free_cap);
  qb_umword_t const nop = nop_cost();
  long const rom = Tavo::resolve_path_cap(Tavo::env(), slots, "rom", 3, 0);
  qb_cap_sel_t const target = slots.alloc();
  for (unsigned i = 0; i < Runs + Warm_up; ++i)
    {
      qb_umword_t const before = cycles();
      int r = Tavo::Namespace::query_path(qb_cap_sel_t(rom), "vum_bench", 9, target);
      qb_umword_t const after = cycles();
      if (r < 0)
        {
          printf("bench: rom lookup failed: %d\n", r);
          return 1;
        }
      runs[i] = after - before;
    }
  printf("ns_query: %lu instructions\n", static_cast<unsigned long>(median(runs + Warm_up, Runs) - nop));

  qb_cap_sel_t const ds = slots.alloc();
  int r = Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, (Runs + Warm_up) * 0x1000, ds);
  if (r < 0)
    {
      printf("bench: no dataspace: %d\n", r);
      return 1;
    }
  for (unsigned i = 0; i < Runs + Warm_up; ++i)
    {
      unsigned order = 12;
      qb_umword_t const before = cycles();
      r = Tavo::Dataspace::map_region(ds, i * 0x1000, &order, 2, 0x20000000 + i * 0x1000);
      qb_umword_t const after = cycles();
      if (r < 0)
        {
          printf("bench: map failed: %d\n", r);
          return 1;
        }
      runs[i] = after - before;
    }
  printf("ds_map_first_touch: %lu instructions\n", static_cast<unsigned long>(median(runs + Warm_up, Runs) - nop));
  printf("vum bench done\n");
  return 0;
}
