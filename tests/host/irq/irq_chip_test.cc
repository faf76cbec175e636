#include <gtest/gtest.h>
#include "fake_boot_alloc.h"
#include "platform/irq/irq_chip_soft.h"
#include "test_irq.h"

namespace {

using Calls = std::vector<std::string>;

struct Irq_chip_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Fake_boot_alloc::reset();
    Irq_chip_soft::construct_global();
  }

  static void expect_unbound(Irq_base const &irq)
  {
    EXPECT_EQ(irq.chip(), Irq_chip_soft::sw_chip());
    EXPECT_EQ(irq.pin(), 0u);
  }
};

TEST_F(Irq_chip_test, a_new_object_is_unbound_and_masked)
{
  Test_irq irq;
  expect_unbound(irq);
  EXPECT_FALSE(irq.enabled());
  EXPECT_STREQ(irq.chip()->chip_type(), "Soft");
}

TEST_F(Irq_chip_test, alloc_refuses_out_of_range_reserved_and_occupied_pins)
{
  Test_chip chip(40);
  Test_irq owner, other;
  ASSERT_TRUE(chip.alloc(&owner, 7, false));
  ASSERT_TRUE(chip.reserve(9));

  for (Mword pin : { Mword(40), Mword(1000), Mword(9), Mword(7) })
    {
      EXPECT_FALSE(chip.alloc(&other, pin, true)) << pin;
      expect_unbound(other);
    }
  EXPECT_EQ(chip.irq(7), &owner);
  EXPECT_EQ(chip.irq(9), nullptr);
  EXPECT_TRUE(chip.calls.empty()) << "a refused alloc touches no pin";
  EXPECT_TRUE(other.modes.empty());
}

TEST_F(Irq_chip_test, alloc_binds_and_with_init_applies_mode_and_enabled_flag)
{
  Test_chip chip(32, 1u << 3);
  Test_irq plain, edge_enabled, level_masked;
  edge_enabled.unmask();   // still on the soft chip: only the flag changes

  ASSERT_TRUE(chip.alloc(&plain, 31, false));
  EXPECT_EQ(plain.chip(), &chip);
  EXPECT_EQ(plain.pin(), 31u);
  EXPECT_TRUE(plain.modes.empty());
  EXPECT_TRUE(chip.calls.empty()) << "without init nothing reaches the pin";

  ASSERT_TRUE(chip.alloc(&edge_enabled, 3, true));
  ASSERT_TRUE(chip.alloc(&level_masked, 4, true));
  EXPECT_EQ(edge_enabled.modes, std::vector<bool>{ true });
  EXPECT_EQ(level_masked.modes, std::vector<bool>{ false });
  EXPECT_EQ(chip.calls, (Calls{ "unmask 3", "mask 4" }));
  EXPECT_EQ(chip.irq(3), &edge_enabled);
  EXPECT_FALSE(Fake::cpu.irqs_off) << "the chip lock restores the interrupt state";
}

TEST_F(Irq_chip_test, unbind_masks_under_the_lock_and_frees_the_pin)
{
  Test_chip chip(16);
  Test_irq a, b;
  ASSERT_TRUE(chip.alloc(&a, 5, false));
  chip.unbind(&a);

  EXPECT_EQ(chip.calls, Calls{ "mask 5" });
  EXPECT_EQ(chip.irqs_off_in_call, std::vector<bool>{ true });
  expect_unbound(a);
  EXPECT_EQ(chip.irq(5), nullptr);
  EXPECT_FALSE(Fake::cpu.irqs_off);

  EXPECT_TRUE(chip.alloc(&b, 5, false)) << "a freed pin can be had again";
  EXPECT_EQ(chip.irq(5), &b);
}

TEST_F(Irq_chip_test, unbind_of_an_object_that_does_not_own_its_pin_leaves_the_owner_alone)
{
  Test_chip chip(16);
  Test_irq owner, stray;
  ASSERT_TRUE(chip.alloc(&owner, 5, false));
  stray.set_binding(&chip, 5);

  chip.unbind(&stray);
  expect_unbound(stray);
  EXPECT_EQ(chip.irq(5), &owner);
  EXPECT_TRUE(chip.calls.empty());

  stray.set_binding(&chip, 99);   // beyond the array: must not be touched
  chip.unbind(&stray);
  expect_unbound(stray);
}

TEST_F(Irq_chip_test, reserve_takes_a_free_pin_once)
{
  Test_chip chip(33);
  Test_irq irq;
  ASSERT_TRUE(chip.alloc(&irq, 1, false));

  EXPECT_TRUE(chip.reserve(32)) << "second bitmap word";
  EXPECT_FALSE(chip.reserve(32));
  EXPECT_FALSE(chip.reserve(1)) << "occupied";
  EXPECT_FALSE(chip.reserve(33)) << "out of range";
  EXPECT_TRUE(chip.reserve(0));
}

TEST_F(Irq_chip_test, pin_array_comes_from_boot_memory_and_its_lack_is_fatal)
{
  Test_chip chip(160);
  EXPECT_EQ(chip.nr_pins(), 160u);
  EXPECT_EQ(chip.irq(159), nullptr);
  EXPECT_EQ(chip.irq(160), nullptr);

  Fake_boot_alloc::fail_after = 1;   // the pin array, but not the bitmap
  EXPECT_THROW(Test_chip(32), Fake::Kernel_stop);
}

TEST_F(Irq_chip_test, owner_mask_and_unmask_reach_the_chip_once_per_change)
{
  Test_chip chip(8);
  Test_irq irq;
  ASSERT_TRUE(chip.alloc(&irq, 2, false));

  irq.unmask();
  irq.unmask();
  EXPECT_TRUE(irq.enabled());
  irq.mask();
  irq.mask();
  EXPECT_FALSE(irq.enabled());
  EXPECT_EQ(chip.calls, (Calls{ "unmask 2", "mask 2" }));
}

TEST_F(Irq_chip_test, soft_chip_does_nothing_and_its_unbind_resets_the_object)
{
  Irq_chip_soft *soft = Irq_chip_soft::sw_chip();
  EXPECT_EQ(soft->set_mode(0, 3), 0);
  EXPECT_TRUE(soft->is_edge_triggered(0));
  EXPECT_FALSE(soft->set_cpu(0, 0));
  EXPECT_EQ(soft->target_cpu(0), 0);

  Test_chip chip(8);
  Test_irq irq;
  irq.set_binding(&chip, 6);
  soft->unbind(&irq);
  expect_unbound(irq);
}

TEST_F(Irq_chip_test, embedded_soft_chip_detaches_only_its_own_bound_object)
{
  Irq_chip_soft_embedded pin0;
  Test_irq bound, elsewhere, same_chip_not_entered, wrong_pin;
  ASSERT_TRUE(pin0.enter(&bound));
  bound.set_binding(&pin0, 0);
  EXPECT_FALSE(pin0.enter(&elsewhere)) << "one pin, one object";

  Irq_chip_soft_embedded other;
  elsewhere.set_binding(&other, 0);
  same_chip_not_entered.set_binding(&pin0, 0);
  wrong_pin.set_binding(&pin0, 1);
  for (Test_irq *irq : { &elsewhere, &same_chip_not_entered, &wrong_pin })
    {
      Irq_chip *chip = irq->chip();
      Mword pin = irq->pin();
      pin0.unbind(irq);
      EXPECT_EQ(irq->chip(), chip);
      EXPECT_EQ(irq->pin(), pin);
      EXPECT_EQ(pin0.bound(), &bound);
    }

  pin0.unbind(&bound);
  expect_unbound(bound);
  EXPECT_EQ(pin0.bound(), nullptr);
  EXPECT_TRUE(pin0.enter(&elsewhere)) << "the pin is free again";
}

} // namespace
