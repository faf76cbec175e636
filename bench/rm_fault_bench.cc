// Page faults answered by the root task's region map: a program booted as the init
// program's runtime (so that its pager is its region map in the root task) touches
// pages of a page-wise dataspace attached to it, pages the dataspace already holds
// and pages it must allocate first. Cycle counts from the test kernel's counter (one
// per instruction under QEMU with -icount shift=0); medians.
#include <stdio.h>
#include "ipc/clients.h"
#include "qb/start_records.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/sys.h"
#include "cycles.h"

namespace {

enum : unsigned { Runs = 31, Warm_up = 3, Pages = Runs + Warm_up };

qb_umword_t runs[Pages];

// Median cost of the first write to each page of [base, base + Pages pages).
qb_umword_t touch(qb_addr_t base)
{
  for (unsigned i = 0; i < Pages; ++i)
    {
      auto *p = reinterpret_cast<char volatile *>(uintptr_t(base + i * 0x1000));
      qb_umword_t const before = cycles();
      *p = 1;
      qb_umword_t const after = cycles();
      runs[i] = after - before;
    }
  return median(runs + Warm_up, Runs);
}

} // namespace

int main()
{
  qb_cap_sel_t const ds = Tavo::Util::cap_alloc().alloc();
  int r = Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, 2 * Pages * 0x1000, ds);
  qb_addr_t start = 0x20000000;
  if (r >= 0)
    r = Tavo::Rm::attach_named(Tavo::Rm_cap, &start, 2 * Pages * 0x1000, 0x20006, ds | QB_CAP_RIGHTS_RWS, 0, 12,
                               QB_INVALID_CAP, "bench", 0);
  // The second half is held by the dataspace before it is touched.
  if (r >= 0)
    r = Tavo::Dataspace::allocate(ds, Pages * 0x1000, Pages * 0x1000);
  if (r < 0)
    {
      printf("bench: no dataspace: %d\n", r);
      return 1;
    }
  qb_umword_t const present = touch(start + Pages * 0x1000);
  qb_umword_t const fresh = touch(start);
  printf("vum_page_fault: %lu instructions\n", static_cast<unsigned long>(present));
  printf("vum_page_fault_first_touch: %lu instructions\n", static_cast<unsigned long>(fresh));
  printf("rm fault bench done\n");
  return 0;
}
