// VMIDs by generations on simulated CPUs, and the switch-in that uses them.
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include <vector>
#include "fakes/fakes.h"
#include "mem_space_fakes.h"

namespace {

Vmid_percpu cpus[16];
Vmid_percpu &record(unsigned cpu) { return cpus[cpu]; }

struct Vmid_test : ::testing::Test
{
  Vmid_alloc alloc{ record };
  Mword online = 0x3;   // CPUs 0 and 1

  void SetUp() override
  {
    Fake::reset();
    for (auto &c : cpus)
      c = Vmid_percpu();
  }

  // Switches cpu to the space whose VMID value is v; answers whether it must flush.
  bool run(Unsigned64 &v, unsigned cpu)
  {
    bool flush = true;
    alloc.switch_in(&v, cpu, online, &flush);
    EXPECT_EQ(cpus[cpu].active, v);
    return flush;
  }
};

enum : Unsigned64 { None = Vmid_alloc::None, Gen1 = 0x100, Gen2 = 0x200 };

} // namespace

TEST_F(Vmid_test, numbers_are_handed_out_in_order_and_kept_within_a_generation)
{
  Unsigned64 a = None, b = None;
  EXPECT_FALSE(run(a, 0));
  EXPECT_EQ(a, Gen1 | 0);
  EXPECT_FALSE(run(b, 1));
  EXPECT_EQ(b, Gen1 | 1);
  // Switching back takes the fast path: same value, no lock taken, no flush.
  EXPECT_FALSE(run(a, 1));
  EXPECT_FALSE(run(b, 0));
  EXPECT_EQ(a, Gen1 | 0);
  EXPECT_EQ(b, Gen1 | 1);
  EXPECT_EQ(alloc.hint(), 2u);
  EXPECT_FALSE(Fake::cpu.irqs_off);
}

TEST_F(Vmid_test, exhaustion_rolls_over_and_running_spaces_keep_their_numbers)
{
  std::vector<Unsigned64> spaces(256, None);
  for (unsigned i = 0; i < 256; ++i)
    {
      EXPECT_FALSE(run(spaces[i], i % 2));
      EXPECT_EQ(spaces[i], Gen1 | i);
    }
  // Now CPU 0 runs number 254, CPU 1 number 255. A new space needs a rollover.
  Unsigned64 fresh = None;
  EXPECT_TRUE(run(fresh, 0));                    // the first switch after it flushes
  EXPECT_EQ(alloc.generation(), Unsigned64(Gen2));
  EXPECT_EQ(fresh, Gen2 | 0);                    // 254 and 255 are reserved, 0 is free
  EXPECT_TRUE(alloc.used(254));
  EXPECT_TRUE(alloc.used(255));
  EXPECT_EQ(cpus[1].active, Unsigned64(None));   // sends CPU 1 into the slow path
  EXPECT_EQ(alloc.flush_pending(), Mword(0x2));  // CPU 0 has flushed already

  // CPU 1's space keeps its number in the new generation, and CPU 1 flushes once.
  EXPECT_TRUE(run(spaces[255], 1));
  EXPECT_EQ(spaces[255], Gen2 | 255);
  EXPECT_FALSE(run(spaces[255], 1));
  EXPECT_EQ(alloc.flush_pending(), Mword(0));
  // So does CPU 0's former space; a space that ran nowhere gets a new number.
  EXPECT_FALSE(run(spaces[254], 0));
  EXPECT_EQ(spaces[254], Gen2 | 254);
  EXPECT_FALSE(run(spaces[7], 0));
  EXPECT_EQ(spaces[7], Gen2 | 1);
}

TEST_F(Vmid_test, numbers_reserved_at_a_rollover_are_skipped)
{
  std::vector<Unsigned64> spaces(256, None);
  for (unsigned i = 0; i < 256; ++i)
    run(spaces[i], 0);
  run(spaces[0], 1);                 // CPU 1 runs number 0, CPU 0 number 255
  Unsigned64 fresh = None;
  run(fresh, 0);
  EXPECT_EQ(fresh, Gen2 | 1);        // 0 is CPU 1's reserved number
  Unsigned64 next = None;
  run(next, 0);
  EXPECT_EQ(next, Gen2 | 2);
  // 255 belonged to CPU 0 at the rollover: its space comes back with it.
  run(spaces[255], 1);
  EXPECT_EQ(spaces[255], Gen2 | 255);
}

TEST_F(Vmid_test, offline_cpus_take_no_part_in_a_rollover)
{
  online = 0x1;
  std::vector<Unsigned64> spaces(256, None);
  for (unsigned i = 0; i < 256; ++i)
    run(spaces[i], 0);
  cpus[5].active = Gen1 | 3;         // a stale record of an offline CPU
  Unsigned64 fresh = None;
  run(fresh, 0);
  EXPECT_EQ(cpus[5].active, Gen1 | 3);
  EXPECT_FALSE(alloc.used(3));
  EXPECT_EQ(alloc.flush_pending(), Mword(0));   // CPU 0 flushed on this very switch
}

// The switch-in as the context switch calls it: VTTBR with the table base and the
// VMID number, the current space, and the one global flush after a rollover.
TEST(Mem_space_switch, make_current_writes_vttbr_and_flushes_after_a_rollover)
{
  Fake::reset();
  Fake_ptab::reset();
  Mem_space::reset_for_test();
  Fake_ptab::online = 0x1;
  Test_quota q(0);
  std::vector<std::unique_ptr<Mem_space>> spaces;
  for (unsigned i = 0; i < 257; ++i)
    spaces.push_back(std::make_unique<Mem_space>(&q));

  Fake_ptab::running_cpu = 0;
  spaces[0]->make_current();
  char vttbr[40];
  std::snprintf(vttbr, sizeof vttbr, "vttbr %016llx", (unsigned long long)spaces[0]->dir_phys());
  std::vector<std::string> const plain = { vttbr, "isb" };
  EXPECT_EQ(Fake_ptab::ops, plain);
  EXPECT_EQ(Fake_ptab::vttbr, Unsigned64(spaces[0]->dir_phys()));
  EXPECT_EQ(Mem_space::current(Cpu_number(0)), spaces[0].get());
  EXPECT_EQ(spaces[0]->vmid(), Unsigned64(Gen1));

  spaces[1]->make_current(Cpu_number(0));
  EXPECT_EQ(Fake_ptab::vttbr, (Unsigned64(1) << 48) | spaces[1]->dir_phys());
  for (unsigned i = 2; i < 256; ++i)
    spaces[i]->make_current(Cpu_number(0));
  Fake_ptab::ops.clear();
  spaces[256]->make_current(Cpu_number(0));
  std::vector<std::string> const first = { "bpiall", "dsb ishst", "tlbiallnsnhis", "dsb ish", "dsb ish" };
  ASSERT_GE(Fake_ptab::ops.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(Fake_ptab::ops.begin(), Fake_ptab::ops.begin() + 5), first);
  EXPECT_EQ(spaces[256]->vmid(), Unsigned64(Gen2));
  Fake_ptab::ops.clear();
  spaces[255]->make_current(Cpu_number(0));   // reserved: keeps 255, no second flush
  EXPECT_EQ(Fake_ptab::ops.size(), 2u);
  EXPECT_EQ(spaces[255]->vmid(), Gen2 | 255);
  // Switching in the space that already runs does nothing.
  Fake_ptab::ops.clear();
  spaces[255]->switchin_context(Cpu_number(0));
  EXPECT_TRUE(Fake_ptab::ops.empty());
  spaces.clear();
  Fake_ptab::reset();
}
