#pragma once
// Host stand-ins for what a memory space touches: table memory whose "physical"
// addresses differ from the host addresses (so a descriptor that held a virtual
// address would lead the walk astray), a record of the processor operations, and
// the per-CPU VMID records of up to 16 simulated CPUs.
#include <set>
#include <string>
#include <vector>
#include "objects/mem/mem_space.h"
#include "objects/mem/ptab_mem.h"
#include "platform/kmem/memory_quota.h"

namespace Fake_ptab {
enum : Mword { Phys_xor = 0x80000000 };

extern int table_budget;        // tables still to hand out; < 0: no limit
extern int dir_budget;
extern bool kmem_exists;
extern std::set<void *> live_tables;
extern std::set<void *> live_dirs;
extern std::vector<std::string> ops;     // the processor operations, in order
extern Unsigned64 vttbr;
extern Mword online;
extern unsigned running_cpu;

void reset();
inline Mword phys_of(void const *p) { return Mword(reinterpret_cast<Address>(p)) ^ Phys_xor; }
}

// A quota with a limit whose holder never goes away.
struct Test_quota : Memory_quota
{
  explicit Test_quota(Mword limit) : Memory_quota(nullptr, limit) {}
  ~Test_quota() override = default;
  void release() override {}
};
