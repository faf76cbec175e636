#include "mem_space_fakes.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "objects/mem/mem_space_hw.h"
#include "objects/mem/ptab_mem.h"
#include "platform/kassert.h"
#include "platform/per_cpu/current_cpu.h"

namespace Fake_ptab {
int table_budget = -1;
int dir_budget = -1;
bool kmem_exists = true;
std::set<void *> live_tables;
std::set<void *> live_dirs;
std::vector<std::string> ops;
Unsigned64 vttbr;
Mword online = 1;
unsigned running_cpu;
Vmid_percpu records[16];

void reset()
{
  for (void *t : live_tables)
    std::free(t);
  for (void *d : live_dirs)
    std::free(d);
  live_tables.clear();
  live_dirs.clear();
  table_budget = dir_budget = -1;
  kmem_exists = true;
  ops.clear();
  vttbr = 0;
  online = 1;
  running_cpu = 0;
  Mem_space::reset_for_test();
  for (auto &r : records)
    r = Vmid_percpu();
}

// Garbage, so that a table that is not cleared before use shows.
void *garbage_block(size_t align, size_t size)
{
  void *p = std::aligned_alloc(align, size);
  std::memset(p, 0xa5, size);
  return p;
}
}

using namespace Fake_ptab;

namespace Ptab_mem {
void assert_kmem()
{
  bool _alloc = kmem_exists;
  kassert(_alloc);
}
void *alloc_table()
{
  if (table_budget == 0)
    return nullptr;
  if (table_budget > 0)
    --table_budget;
  void *t = garbage_block(Table_size, Table_size);
  live_tables.insert(t);
  return t;
}
void free_table(void *t)
{
  kassert(live_tables.erase(t) == 1);
  std::free(t);
}
void *alloc_dir()
{
  if (dir_budget == 0)
    return nullptr;
  if (dir_budget > 0)
    --dir_budget;
  void *d = garbage_block(Dir_size, Dir_size);
  live_dirs.insert(d);
  return d;
}
void free_dir(void *d)
{
  kassert(live_dirs.erase(d) == 1);
  std::free(d);
}
Mword dir_charge() { return Dir_size; }
Address phys_to_virt(Mword phys) { return Address(phys ^ Phys_xor); }
Mword virt_to_phys(void const *virt) { return phys_of(virt); }
}

namespace Mem_space_cpu {
Vmid_percpu &vmid_record(unsigned cpu) { return records[cpu]; }
Mword online_mask() { return online; }
}

Cpu_number current_cpu() { return Cpu_number(running_cpu); }

namespace Mem_space_hw {
Unsigned64 read_vttbr() { ops.push_back("read vttbr"); return Fake_ptab::vttbr; }
void write_vttbr(Unsigned64 v)
{
  char b[40];
  std::snprintf(b, sizeof b, "vttbr %016llx", (unsigned long long)v);
  ops.push_back(b);
  Fake_ptab::vttbr = v;
}
void bpiall() { ops.push_back("bpiall"); }
void isb() { ops.push_back("isb"); }
void dsb_ishst() { ops.push_back("dsb ishst"); }
void dsb_ish() { ops.push_back("dsb ish"); }
void dmb_ishst() { ops.push_back("dmb ishst"); }
void tlbiallis() { ops.push_back("tlbiallis"); }
void tlbiallnsnhis() { ops.push_back("tlbiallnsnhis"); }
}
