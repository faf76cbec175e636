#include <gtest/gtest.h>
#include "core/idle_wait.h"
#include "fakes/fakes.h"

namespace {

// The idle context can be switched to with interrupts masked (a deletion's wait
// switched to it so): each turn must still let the tick in, or the CPU waits for good.
TEST(Idle_wait_test, each_turn_waits_masked_and_lets_interrupts_in_whatever_it_came_back_in)
{
  for (bool came_back_masked : { true, false })
    {
      Fake::reset();
      Fake::cpu.irqs_off = came_back_masked;
      Idle::wait_once();
      EXPECT_EQ(Fake::cpu.wfis, 1u) << came_back_masked;
      EXPECT_EQ(Fake::cpu.wfis_unmasked, 0u) << came_back_masked;
      EXPECT_FALSE(Fake::cpu.irqs_off) << came_back_masked;
    }
}

} // namespace
