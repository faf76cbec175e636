// The interrupt-controller protocol: the argument checks, binding to the hardware
// controller and to a one-pin object, the refusal of the kernel's own interrupts and
// of requests that do not name the bound IRQ object, and platform control.
#include <gtest/gtest.h>
#include <map>
#include "../irq/fake_boot_alloc.h"
#include "../irq/test_irq.h"
#include "fakes/fakes.h"
#include "objects/irq/icu.h"

namespace {

// A manager over one chip of 64 pins; numbers from 100 have no chip.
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

enum : Mword { Tick = 26, Uart = 58, Nr_pins = 64 };

struct Env
{
  static inline std::map<Mword, Icu_irq_cap> caps;
  static inline Irq_mgr *m = nullptr;
  static inline bool rebooted = false;

  static Icu_irq_cap lookup_irq(Mword index)
  {
    auto i = caps.find(index);
    return i == caps.end() ? Icu_irq_cap{ nullptr, 0 } : i->second;
  }
  static Irq_mgr *mgr() { return m; }
  static bool kernel_pin(Mword n) { return n < 16 || n == Tick || n == Uart; }
  [[noreturn]] static void reboot()
  {
    rebooted = true;
    throw Fake::Kernel_stop("reboot");
  }
};

using Hw = Icu_proto::Hw_pins<Env>;
using Soft = Icu_proto::Soft_pin<Env>;
using Ctl = Icu_proto::Platform_ctl<Env>;

qb_msg_tag_t tag(unsigned words, unsigned items = 0) { return qb_msg_tag(QB_PROTO_ICU, words, items, 0); }
Mword err(int e) { return qb_msg_tag(-e, 0, 0, 0).raw; }
Mword cap_item(Mword index) { return qb_fpage_obj(qb_cap_sel(index), 0, QB_CAP_RIGHTS_ALL).raw; }

enum : Mword { Irq_a = 10, Irq_b = 11, Irq_ro = 12, Not_irq = 13 };

// Runs before the fixture's members exist: the test chip's pin array comes from
// boot memory, which the reset gives back.
struct Fresh_fakes
{
  Fresh_fakes()
  {
    Fake::reset();
    Fake_boot_alloc::reset();
    Irq_chip_soft::construct_global();
  }
};

class Icu_test : public ::testing::Test, Fresh_fakes
{
protected:
  void SetUp() override
  {
    Env::caps = { { Irq_a, { &a, QB_CAP_RIGHTS_WS } }, { Irq_b, { &b, QB_CAP_RIGHTS_WS } },
                  { Irq_ro, { &a, QB_CAP_RIGHT_S } } };
    Env::m = &mgr;
    Env::rebooted = false;
  }

  // {op, number, extra...} with the capability item at the end.
  qb_msg_tag_t request(std::initializer_list<Mword> words, Mword cap = ~Mword(0))
  {
    unsigned n = 0;
    for (Mword w : words)
      u.mr[n++] = w;
    if (cap == ~Mword(0))
      return tag(n);
    u.mr[n] = 0x8;   // map item control word
    u.mr[n + 1] = cap_item(cap);
    return tag(n, 1);
  }

  Mword hw(std::initializer_list<Mword> words, Mword cap = ~Mword(0))
  {
    qb_msg_tag_t t = request(words, cap);
    return Hw::op(t, &u, &u).raw;
  }
  Mword soft(std::initializer_list<Mword> words, Mword cap = ~Mword(0))
  {
    qb_msg_tag_t t = request(words, cap);
    return Soft::op(chip, t, &u, &u).raw;
  }

  Test_chip gic{ Nr_pins, Mword(1) << 20 };
  Test_mgr mgr{ &gic };
  Irq_chip_soft_embedded chip;
  Test_irq a, b;
  qb_utcb_t u = {};
};

TEST_F(Icu_test, item_checks_of_requests_that_name_an_irq_object)
{
  struct Case
  {
    char const *what;
    qb_msg_tag_t t;
    Mword item0, item1;
    Mword reply;
  } const cases[] = {
    { "no item", tag(2), 8, cap_item(Irq_a), err(QB_EMSGTOOSHORT) },
    { "one word", tag(1, 1), 8, cap_item(Irq_a), err(QB_EMSGTOOSHORT) },
    { "beyond the message", tag(62, 1), 8, cap_item(Irq_a), err(QB_EMSGTOOSHORT) },
    { "empty item", tag(2, 1), 0, cap_item(Irq_a), err(QB_EINVAL) },
    { "memory flexpage", tag(2, 1), 8, 0x1000 | 0x10, qb_msg_tag_from_raw(QB_MSG_TAG_ERROR).raw },
    { "empty slot", tag(2, 1), 8, cap_item(99), err(QB_EINVAL) },
    { "index beyond the tables", tag(2, 1), 8, cap_item(QB_CAP_INDEX_LIMIT), err(QB_EINVAL) },
    { "no W", tag(2, 1), 8, cap_item(Irq_ro), err(QB_EPERM) },
  };
  for (Mword op : { Icu_proto::Op_bind, Icu_proto::Op_unbind })
    for (auto const &c : cases)
      {
        SCOPED_TRACE(std::string(c.what) + (op ? " unbind" : " bind"));
        for (bool hw_pins : { true, false })
          {
            u = {};
            u.mr[0] = op;
            u.mr[1] = 40;
            unsigned w = qb_msg_tag_words(c.t);
            u.mr[w] = c.item0;
            u.mr[w + 1] = c.item1;
            Mword r = hw_pins ? Hw::op(c.t, &u, &u).raw : Soft::op(chip, c.t, &u, &u).raw;
            EXPECT_EQ(r, c.reply);
            if (c.reply == QB_MSG_TAG_ERROR)
              {
                EXPECT_EQ(u.error, Mword(QB_IPC_SEMSGOVERFLOW));
              }
          }
      }
  EXPECT_EQ(a.chip(), Irq_chip_soft::sw_chip());
}

TEST_F(Icu_test, bind_to_a_number_routes_and_initialises_the_pin)
{
  a.unmask();
  EXPECT_EQ(hw({ Icu_proto::Op_bind, 20 }, Irq_a), 0u);
  EXPECT_EQ(gic.irq(20), &a);
  EXPECT_EQ(a.chip(), &gic);
  EXPECT_EQ(a.pin(), 20u);
  ASSERT_EQ(a.modes.size(), 1u);
  EXPECT_TRUE(a.modes[0]);   // pin 20 is edge-triggered on the test chip
  EXPECT_EQ(gic.calls, (std::vector<std::string>{ "unmask 20", "set_cpu 0 20" }));

  // Moving to another number leaves the old pin, masked.
  gic.calls.clear();
  EXPECT_EQ(hw({ Icu_proto::Op_bind, 30 }, Irq_a), 0u);
  EXPECT_EQ(gic.irq(20), nullptr);
  EXPECT_EQ(gic.irq(30), &a);
  EXPECT_EQ(a.pin(), 30u);
  EXPECT_EQ(gic.calls, (std::vector<std::string>{ "unmask 30", "mask 20", "set_cpu 0 30" }));
}

TEST_F(Icu_test, a_refused_bind_keeps_the_interrupt_that_worked)
{
  ASSERT_EQ(hw({ Icu_proto::Op_bind, 20 }, Irq_a), 0u);
  ASSERT_EQ(hw({ Icu_proto::Op_bind, 21 }, Irq_b), 0u);
  ASSERT_TRUE(gic.reserve(22));
  struct Case
  {
    char const *what;
    Mword number;
    Mword reply;
  } const cases[] = {
    { "no such number", 1020, err(QB_EINVAL) },
    { "pin beyond the chip", Nr_pins, err(QB_EINVAL) },
    { "pin taken", 21, err(QB_EINVAL) },
    { "reserved pin", 22, err(QB_EINVAL) },
    { "the tick", Tick, err(QB_EPERM) },
    { "an IPI", 2, err(QB_EPERM) },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(hw({ Icu_proto::Op_bind, c.number }, Irq_a), c.reply);
      EXPECT_EQ(gic.irq(20), &a);
      EXPECT_EQ(a.chip(), &gic);
      EXPECT_EQ(a.pin(), 20u);
    }
  // And on a one-pin object: another number, or its pin taken.
  EXPECT_EQ(soft({ Icu_proto::Op_bind, 0 }, Irq_b), 0u);
  EXPECT_EQ(soft({ Icu_proto::Op_bind, 1 }, Irq_a), err(QB_EINVAL));
  EXPECT_EQ(soft({ Icu_proto::Op_bind, 0 }, Irq_a), err(QB_EINVAL));
  EXPECT_EQ(gic.irq(20), &a);
  EXPECT_EQ(a.chip(), &gic);
  EXPECT_EQ(chip.bound(), &b);
}

TEST_F(Icu_test, only_the_bound_object_can_be_unbound_masked_or_moded)
{
  ASSERT_EQ(hw({ Icu_proto::Op_bind, 40 }, Irq_a), 0u);
  gic.calls.clear();

  // Named with another object: refused, nothing reaches the chip.
  EXPECT_EQ(hw({ Icu_proto::Op_unbind, 40 }, Irq_b), err(QB_EINVAL));
  EXPECT_EQ(hw({ Icu_proto::Op_unmask, 40 }, Irq_b), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_EQ(hw({ Icu_proto::Op_mask, 40 }), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_EQ(hw({ Icu_proto::Op_set_mode, 40, 0x3 }, Irq_b), err(QB_EINVAL));
  EXPECT_EQ(hw({ Icu_proto::Op_set_mode, 40, 0x3 }), err(QB_EMSGTOOSHORT));
  EXPECT_EQ(hw({ Icu_proto::Op_unbind, 40 }, Irq_ro), err(QB_EPERM));
  EXPECT_TRUE(gic.calls.empty());
  EXPECT_EQ(gic.irq(40), &a);
  EXPECT_FALSE(a.enabled());

  // Named with the bound one: each reaches the chip once per change.
  EXPECT_EQ(hw({ Icu_proto::Op_unmask, 40 }, Irq_a), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_EQ(hw({ Icu_proto::Op_unmask, 40 }, Irq_a), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_TRUE(a.enabled());
  EXPECT_EQ(hw({ Icu_proto::Op_set_mode, 40, 0x3 }, Irq_a), 0u);
  EXPECT_EQ(hw({ Icu_proto::Op_unbind, 40 }, Irq_a), 0u);
  EXPECT_EQ(gic.irq(40), nullptr);
  EXPECT_EQ(a.chip(), Irq_chip_soft::sw_chip());
  EXPECT_EQ(gic.calls, (std::vector<std::string>{ "unmask 40", "set_mode 3 40", "mask 40" }));
  EXPECT_EQ(a.modes.size(), 2u);   // at the bind and after the mode change

  // Unbinding a free number is nothing to refuse.
  EXPECT_EQ(hw({ Icu_proto::Op_unbind, 40 }, Irq_a), 0u);
}

TEST_F(Icu_test, the_kernels_own_interrupts_are_refused)
{
  // The kernel's tick object at its pin: no user capability names it, and a
  // request naming the pin is refused before the object matters.
  Test_irq tick;
  ASSERT_TRUE(gic.alloc(&tick, Tick, false));
  tick.unmask();
  gic.calls.clear();
  for (Mword number : { Mword(Tick), Mword(Uart), Mword(1), Mword(4) })
    {
      SCOPED_TRACE(number);
      EXPECT_EQ(hw({ Icu_proto::Op_bind, number }, Irq_a), err(QB_EPERM));
      EXPECT_EQ(hw({ Icu_proto::Op_unbind, number }, Irq_a), err(QB_EPERM));
      EXPECT_EQ(hw({ Icu_proto::Op_set_mode, number, 0x3 }, Irq_a), err(QB_EPERM));
      EXPECT_EQ(hw({ Icu_proto::Op_mask, number }, Irq_a), Mword(QB_MSG_TAG_NO_SWITCH));
    }
  EXPECT_TRUE(gic.calls.empty());
  EXPECT_EQ(gic.irq(Tick), &tick);
  EXPECT_TRUE(tick.enabled());
}

TEST_F(Icu_test, one_pin_object_binds_masks_and_unbinds)
{
  ASSERT_EQ(hw({ Icu_proto::Op_bind, 20 }, Irq_a), 0u);
  a.unmask();
  gic.calls.clear();
  EXPECT_EQ(soft({ Icu_proto::Op_bind, 0 }, Irq_a), 0u);
  EXPECT_EQ(chip.bound(), &a);
  EXPECT_EQ(a.chip(), &chip);
  EXPECT_EQ(a.pin(), 0u);
  EXPECT_EQ(gic.irq(20), nullptr);   // it left the hardware pin
  EXPECT_EQ(gic.calls, (std::vector<std::string>{ "mask 20" }));
  EXPECT_EQ(a.modes.back(), true);   // the soft pin is edge-triggered

  EXPECT_EQ(soft({ Icu_proto::Op_mask, 0 }, Irq_b), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_TRUE(a.enabled());
  EXPECT_EQ(soft({ Icu_proto::Op_mask, 0 }, Irq_a), Mword(QB_MSG_TAG_NO_SWITCH));
  EXPECT_FALSE(a.enabled());
  EXPECT_EQ(soft({ Icu_proto::Op_set_mode, 1, 0x3 }, Irq_a), err(QB_EINVAL));
  EXPECT_EQ(soft({ Icu_proto::Op_set_mode, 0, 0x3 }, Irq_a), 0u);

  EXPECT_EQ(soft({ Icu_proto::Op_unbind, 0 }, Irq_b), err(QB_EINVAL));
  EXPECT_EQ(chip.bound(), &a);
  EXPECT_EQ(soft({ Icu_proto::Op_unbind, 0 }, Irq_a), 0u);
  EXPECT_EQ(chip.bound(), nullptr);
  EXPECT_EQ(a.chip(), Irq_chip_soft::sw_chip());
}

TEST_F(Icu_test, answers_without_an_irq_object)
{
  struct Case
  {
    char const *what;
    qb_msg_tag_t t;
    Mword op;
    Mword hw_reply, soft_reply;
  } const cases[] = {
    { "no words", tag(0), 2, err(QB_EMSGTOOSHORT), err(QB_EMSGTOOSHORT) },
    { "info", tag(1), 2, qb_msg_tag(0, 3, 0, 0).raw, qb_msg_tag(0, 3, 0, 0).raw },
    { "info too long", tag(62, 1), 2, err(QB_EMSGTOOSHORT), err(QB_EMSGTOOSHORT) },
    { "msi info", tag(4), 3, err(QB_ENOSYS), err(QB_ENOSYS) },
    { "msi info short", tag(3), 3, err(QB_EMSGTOOSHORT), err(QB_EMSGTOOSHORT) },
    { "set mode short", tag(2), 6, err(QB_EMSGTOOSHORT), err(QB_EMSGTOOSHORT) },
    { "mask without words", tag(1), 5, Mword(QB_MSG_TAG_NO_SWITCH), Mword(QB_MSG_TAG_NO_SWITCH) },
    { "op above 6", tag(2), 7, err(QB_ENOSYS), err(QB_ENOSYS) },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      u = {};
      u.mr[0] = c.op;
      EXPECT_EQ(Hw::op(c.t, &u, &u).raw, c.hw_reply);
      u = {};
      u.mr[0] = c.op;
      EXPECT_EQ(Soft::op(chip, c.t, &u, &u).raw, c.soft_reply);
    }
  u.mr[0] = Icu_proto::Op_info;
  Hw::op(tag(1), &u, &u);
  EXPECT_EQ(u.mr[0], 0u);
  EXPECT_EQ(u.mr[1], Mword(Nr_pins));
  EXPECT_EQ(u.mr[2], 0u);
  u.mr[0] = Icu_proto::Op_info;
  Soft::op(chip, tag(1), &u, &u);
  EXPECT_EQ(u.mr[1], 1u);
}

TEST_F(Icu_test, platform_control)
{
  auto ctl = [&](Mword rights, std::initializer_list<Mword> words) {
    unsigned n = 0;
    for (Mword w : words)
      u.mr[n++] = w;
    return Ctl::op(rights, qb_msg_tag(QB_PROTO_PLATFORM_CTL, n, 0, 0), &u).raw;
  };
  EXPECT_EQ(ctl(QB_CAP_RIGHTS_WS, { 0, 0 }), err(QB_EBUSY));
  EXPECT_EQ(ctl(QB_CAP_RIGHTS_WS, { 1, 1, 0 }), err(QB_EINVAL));
  EXPECT_EQ(ctl(QB_CAP_RIGHTS_WS, { 1, 0 }), err(QB_ENOSYS));
  EXPECT_EQ(ctl(QB_CAP_RIGHTS_WS, { 2 }), 0u);
  EXPECT_EQ(ctl(QB_CAP_RIGHTS_WS, { 3 }), err(QB_ENOSYS));
  EXPECT_EQ(ctl(QB_CAP_RIGHT_S, { 1, 1 }), err(QB_EPERM));
  EXPECT_FALSE(Env::rebooted);
  EXPECT_THROW(ctl(QB_CAP_RIGHT_W, { 1, 1 }), Fake::Kernel_stop);
  EXPECT_TRUE(Env::rebooted);
}

} // namespace
