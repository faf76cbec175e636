#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "platform/output_lock.h"

namespace {

struct Output_lock_test : ::testing::Test
{
  void SetUp() override { Fake::reset(); }
  void TearDown() override { Output_lock::release_if_owner(); }
};

TEST_F(Output_lock_test, lock_masks_interrupts_and_unlock_restores_them)
{
  Mword t = Output_lock::lock();
  EXPECT_TRUE(Fake::cpu.irqs_off);
  EXPECT_EQ(Output_lock::owner(), 0u);   // MPIDR 0x80000000 -> affinity 0
  Output_lock::unlock(t);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(Output_lock::owner(), Output_lock::Free);
}

TEST_F(Output_lock_test, nested_lock_on_the_same_cpu_does_not_release_early)
{
  Mword outer = Output_lock::lock();
  Mword inner = Output_lock::lock();      // e.g. an interrupt handler printing
  EXPECT_TRUE(inner & Output_lock::Was_held);
  EXPECT_TRUE(inner & Output_lock::Irqs_were_off);
  Output_lock::unlock(inner);
  EXPECT_EQ(Output_lock::owner(), 0u);
  EXPECT_TRUE(Fake::cpu.irqs_off);
  Output_lock::unlock(outer);
  EXPECT_EQ(Output_lock::owner(), Output_lock::Free);
  EXPECT_FALSE(Fake::cpu.irqs_off);
}

TEST_F(Output_lock_test, only_the_interrupt_kind_masked_before_stays_masked)
{
  Fake::cpu.fiqs_off = true;
  Mword t = Output_lock::lock();
  Output_lock::unlock(t);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_TRUE(Fake::cpu.fiqs_off);
}

TEST_F(Output_lock_test, release_if_owner_leaves_another_cpus_lock_alone)
{
  Mword t = Output_lock::lock();
  Fake::cpu.mpidr = 0x80000001;           // now on CPU 1
  Output_lock::release_if_owner();
  EXPECT_EQ(Output_lock::owner(), 0u);
  Fake::cpu.mpidr = 0x80000000;
  Output_lock::release_if_owner();
  EXPECT_EQ(Output_lock::owner(), Output_lock::Free);
  (void)t;
}

} // namespace
