// The threads' IRQ slots: claiming a slot moves an IRQ object off its chip, a
// taken slot refuses without touching the object's working binding, and freeing
// or the object's own unbind empties the slot.
#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "irq_env.h"
#include "objects/irq/irq_chip_virt.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip_soft.h"

namespace {

struct Mode_irq : Irq_base
{
  Mode_irq() : Irq_base(nullptr) {}
  void switch_mode(bool is_edge) override { modes.push_back(is_edge); }
  std::vector<bool> modes;
};

class Irq_chip_virt_test : public ::testing::Test
{
protected:
  Log_chip chip;
  Mode_irq first, second;
  Irq_base *slot = nullptr;

  void SetUp() override
  {
    Fake::reset();
    Irq_chip_soft::construct_global();
    Irq_chip_virt::construct();
  }
};

TEST_F(Irq_chip_virt_test, a_taken_slot_refuses_and_leaves_the_object_bound)
{
  first.set_binding(&chip, 4);
  ASSERT_TRUE(Irq_chip_virt::alloc(&slot, &first));
  EXPECT_EQ(slot, &first);
  EXPECT_EQ(chip.calls, (std::vector<std::string>{ "unbind" }));
  EXPECT_EQ(first.chip(), Irq_chip_virt::chip());
  EXPECT_EQ(first.pin(), Mword(reinterpret_cast<Address>(&slot)));
  EXPECT_EQ(first.modes, (std::vector<bool>{ true }));

  second.set_binding(&chip, 6);
  EXPECT_FALSE(Irq_chip_virt::alloc(&slot, &second));
  EXPECT_EQ(slot, &first);
  EXPECT_EQ(second.chip(), &chip);
  EXPECT_EQ(second.pin(), 6u);
  EXPECT_FALSE(Fake::cpu.irqs_off);
}

TEST_F(Irq_chip_virt_test, free_and_unbind_empty_the_slot)
{
  Irq_base *other = nullptr;
  ASSERT_TRUE(Irq_chip_virt::alloc(&slot, &first));
  // Moving the object to another slot empties the first one.
  ASSERT_TRUE(Irq_chip_virt::alloc(&other, &first));
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(other, &first);

  Irq_chip_virt::free(&slot);   // empty: nothing happens
  Irq_chip_virt::free(&other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(first.chip(), Irq_chip_soft::sw_chip());
  EXPECT_EQ(first.pin(), 0u);

  // The object's destruction unbinds through its chip, which empties the slot.
  ASSERT_TRUE(Irq_chip_virt::alloc(&slot, &first));
  first.chip()->unbind(&first);
  EXPECT_EQ(slot, nullptr);
}

} // namespace
