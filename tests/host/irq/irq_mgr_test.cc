#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include "fake_boot_alloc.h"
#include "platform/irq/irq_boot_alloc.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_entry.h"
#include "platform/irq/irq_mgr.h"
#include "platform/irq/tb_entry_irq.h"
#include "test_irq.h"

namespace {

// A manager over one chip whose pins are the numbers below its size.
class Test_mgr : public Irq_mgr
{
public:
  explicit Test_mgr(Test_chip *chip) : _chip(chip) {}
  Chip_pin chip(Mword irq) const override
  {
    if (irq >= 100)
      return { nullptr, 0 };
    return { _chip, irq };
  }
  Mword nr_irqs() const override { return _chip->nr_pins(); }

private:
  Test_chip *_chip;
};

struct Irq_mgr_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Fake_boot_alloc::reset();
    Irq_chip_soft::construct_global();
  }
};

TEST_F(Irq_mgr_test, defaults_answer_no_msis_and_keep_numbers)
{
  Test_chip chip(8);
  Test_mgr mgr(&chip);
  Irq_mgr::Msi_info info{};
  EXPECT_EQ(mgr.msg(3, 0x1234, &info), -38);
  EXPECT_EQ(mgr.nr_msis(), 0u);
  EXPECT_EQ(mgr.legacy_override(58), 58u);
  EXPECT_EQ(mgr.nr_irqs(), 8u);
}

TEST_F(Irq_mgr_test, gsi_attach_allocates_the_chip_pin_and_fails_without_a_chip)
{
  Test_chip chip(8);
  Test_mgr mgr(&chip);
  Test_irq irq;

  EXPECT_FALSE(mgr.gsi_attach(&irq, 100, true)) << "no chip";
  EXPECT_FALSE(mgr.gsi_attach(&irq, 8, true)) << "chip refuses the pin";
  EXPECT_EQ(irq.chip(), Irq_chip_soft::sw_chip());

  ASSERT_TRUE(mgr.gsi_attach(&irq, 6, true));
  EXPECT_EQ(irq.chip(), &chip);
  EXPECT_EQ(irq.pin(), 6u);
  EXPECT_EQ(chip.calls, std::vector<std::string>{ "mask 6" }) << "init reached the chip";
}

TEST_F(Irq_mgr_test, deleting_the_manager_only_warns)
{
  Test_chip chip(8);
  Irq_mgr *mgr = new (irq_boot_alloc(sizeof(Test_mgr))) Test_mgr(&chip);
  delete mgr;
  EXPECT_EQ(Fake_boot_alloc::freed, std::vector<void *>{ mgr });
}

int entry_calls;
void counting_entry() { ++entry_calls; }

TEST_F(Irq_mgr_test, interrupt_entry_panics_until_a_handler_is_installed)
{
  ASSERT_EQ(Irq_entry::handler(), &Irq_entry::invalid_handler);
  try
    {
      irq_entry_dispatch();
      FAIL() << "no panic";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_STREQ(e.what(), "Panic: Invalid IRQ handler.");
    }

  Irq_entry::set_handler(counting_entry);
  irq_entry_dispatch();
  EXPECT_EQ(entry_calls, 1);
  Irq_entry::set_handler(Irq_entry::invalid_handler);
}

// The kernel-object layer's answer: only `known` lies inside a kernel object.
void const *known;
bool lookup_known(void const *obj, Mword *id)
{
  if (obj != known)
    return false;
  *id = 0x2a;
  return true;
}

TEST_F(Irq_mgr_test, trace_record_names_pin_chip_and_object)
{
  Test_chip chip(64);
  Test_irq irq;
  ASSERT_TRUE(chip.alloc(&irq, 58, false));
  Tb_entry e{};
  e.payload[0] = reinterpret_cast<Mword>(&irq);
  e.payload[1] = reinterpret_cast<Mword>(&chip);
  e.payload[2] = 58;

  char want[128], buf[128];
  snprintf(want, sizeof(want), "0x3a/58 @ chip Test (0x%08lx) irq=0x%08lx",
           reinterpret_cast<Mword>(&chip), reinterpret_cast<Mword>(&irq));
  int n = Tb_entry_irq::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, want);
  EXPECT_EQ(n, int(strlen(want)));

  Tb_entry_irq::debug_id_of = lookup_known;
  known = &irq;
  Test_irq other;
  Tb_entry_irq::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(strstr(buf, ") ") + 2, "D:2a") << buf;
  e.payload[0] = reinterpret_cast<Mword>(&other);
  Tb_entry_irq::print(&e, buf, sizeof(buf));
  EXPECT_NE(strstr(buf, "irq=0x"), nullptr) << buf;
  Tb_entry_irq::debug_id_of = nullptr;

  char small[8];
  EXPECT_EQ(Tb_entry_irq::print(&e, small, sizeof(small)), int(strlen(buf)));
  EXPECT_STREQ(small, "0x3a/58");
}

} // namespace
