#include <gtest/gtest.h>
#include <cstring>
#include "../console/fake_console.h"
#include "fake_kmem.h"
#include "fake_uart_irq.h"
#include "platform/console/filter_console.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/kernel_options.h"
#include "platform/uart/kernel_uart.h"
#include "platform/uart/serial_esc.h"
#include "platform/uart/uart_imx.h"

namespace {

using O = Kernel_options;

struct Kernel_uart_test : ::testing::Test
{
  Kernel_options opts{};
  Fake_console screen;    // sees everything the kernel prints

  void SetUp() override
  {
    Fake::reset();
    Fake_kmem::reset();
    opts = Kernel_options{};
    screen = Fake_console();
    Kernel_uart::reset_for_test();
    Kernel_console::reset_for_test();
    Kernel_console::create()->register_console(&screen, 0);
    Kernel_options::set_for_test(&opts);
    Serial_esc::mode = Serial_esc::Off;
  }

  void TearDown() override
  {
    Kernel_uart::reset_for_test();
    Kernel_console::reset_for_test();
    Kernel_options::set_for_test(nullptr);
  }

  void configure(uint8_t access, Mword flags, Unsigned64 base = 0, uint8_t shift = 0)
  {
    opts.uart.access_type = access;
    opts.flags = flags;
    opts.uart.base = base;
    opts.uart.reg_shift = shift;
  }

  // Both start-up calls, in their order; the answers of the two.
  std::pair<int, int> init()
  {
    int first = Kernel_uart::init(Kernel_uart::From_ctor_list);
    int second = Kernel_uart::init(Kernel_uart::From_stage1);
    return { first, second };
  }

  std::string panic_text(int call)
  {
    try
      {
        Kernel_uart::init(call);
      }
    catch (Fake::Kernel_stop const &e)
      {
        return e.what();
      }
    return "(no panic)";
  }

  uint64_t device_at(Address off, unsigned n)
  {
    uint64_t v = 0;
    memcpy(&v, Fake_kmem::device + off, n);
    return v;
  }
};

TEST_F(Kernel_uart_test, init_decides_by_access_type_and_flags)
{
  std::string const refused_3 = "Comport/base 0x0003 is not accepted by the uart driver!\r\n";
  struct Case
  {
    char const *what;
    uint8_t access; Mword flags; Unsigned64 base;
    std::pair<int, int> results;
    bool built, started;
    std::string printed;
    Unsigned64 mapped;       // 0: nothing mapped
  };
  Case const cases[] = {
    { "image default", O::Uart_none, 0, 0, { 0, 1 }, true, false, refused_3, 0 },
    { "board UART", O::Uart_platform, 0, 0, { 0, 1 }, true, true, "", 0x02020000 },
    { "mmio", O::Uart_mmio, O::F_uart_base, 0x021ec000, { 0, 1 }, true, true, "", 0x021ec000 },
    { "mmio without base", O::Uart_mmio, 0, 0x021ec000, { 0, 1 }, true, false, refused_3, 0 },
    { "platform with base", O::Uart_platform, O::F_uart_base, 0x021ec000, { 0, 1 }, true, false,
      "Comport/base 0x21ec000 is not accepted by the uart driver!\r\n", 0 },
    { "zero base", O::Uart_none, O::F_uart_base, 0, { 0, 1 }, true, false,
      "Comport/base 0x0000 is not accepted by the uart driver!\r\n", 0 },
    { "port without base", O::Uart_port, 0, 0, { 1, 0 }, true, false, refused_3, 0 },
    { "base in RAM", O::Uart_mmio, O::F_uart_base, 0x80001000, { 0, 1 }, true, false,
      "Comport/base 0x80001000 is not accepted by the uart driver!\r\n", 0 },
    { "last RAM byte", O::Uart_mmio, O::F_uart_base, 0xffffffff, { 0, 1 }, true, false,
      "Comport/base 0xffffffff is not accepted by the uart driver!\r\n", 0 },
    { "just below RAM", O::Uart_mmio, O::F_uart_base, 0x7ffff000, { 0, 1 }, true, true, "",
      0x7ffff000 },
    { "no serial", O::Uart_mmio, O::F_uart_base | O::F_noserial, 0x021ec000, { 0, 1 }, false,
      false, "", 0 },
    { "no serial, port", O::Uart_port, O::F_noserial, 0, { 1, 0 }, false, false, "", 0 },
  };
  for (Case const &k : cases)
    {
      SetUp();
      configure(k.access, k.flags, k.base);
      EXPECT_EQ(init(), k.results) << k.what;
      EXPECT_EQ(screen.accepted, k.printed) << k.what;
      ASSERT_EQ(Kernel_uart::exists(), k.built) << k.what;
      Kernel_console *kc = Kernel_console::instance();
      if (!k.built)
        {
          EXPECT_EQ(kc->count(), 1) << k.what;
          EXPECT_TRUE(Fake_kmem::calls.empty()) << k.what;
          continue;
        }
      Kernel_uart *u = Kernel_uart::instance();
      if (k.started)
        {
          EXPECT_EQ(u->state(), Mword(Console::Enabled)) << k.what;
          EXPECT_EQ(kc->console(0), Kernel_uart::filter()) << k.what;
          EXPECT_EQ(Kernel_uart::filter()->inner(), u) << k.what;
          ASSERT_EQ(Fake_kmem::calls.size(), 1u) << k.what;
          EXPECT_EQ(Fake_kmem::calls[0].phys, k.mapped) << k.what;
        }
      else
        {
          EXPECT_EQ(u->state(), Mword(Console::Failed)) << k.what;
          EXPECT_EQ(Kernel_uart::filter()->state(), 0x203u) << k.what;
          EXPECT_EQ(kc->count(), 1) << k.what << ": a failed UART is not registered";
          EXPECT_TRUE(Fake_kmem::calls.empty()) << k.what;
          EXPECT_EQ(Uart_console::uart(), nullptr) << k.what;
        }
    }
}

TEST_F(Kernel_uart_test, device_is_mapped_uncached_to_the_end_of_its_page)
{
  configure(O::Uart_mmio, O::F_uart_base, 0x021ec040, 2);
  init();
  ASSERT_EQ(Fake_kmem::calls.size(), 1u);
  Fake_kmem::Map_call const &m = Fake_kmem::calls[0];
  EXPECT_EQ(m.phys, 0x021ec040u);
  EXPECT_EQ(m.size, 0xfc0u);
  EXPECT_FALSE(m.cached);
  EXPECT_FALSE(m.exec);
  EXPECT_EQ(m.mem_type, unsigned(Kmem::Mem_device));
  EXPECT_FALSE(m.global);
}

TEST_F(Kernel_uart_test, mapping_covers_registers_that_cross_the_page_end)
{
  configure(O::Uart_mmio, O::F_uart_base, 0x021ecf80, 0);
  init();
  ASSERT_EQ(Fake_kmem::calls.size(), 1u);
  EXPECT_EQ(Fake_kmem::calls[0].size, size_t(Uart_imx::UBMR + 4));
}

TEST_F(Kernel_uart_test, register_shift_sets_address_and_width)
{
  struct Case { uint8_t shift; Address ucr1, ucr2; unsigned width; };
  Case const cases[] = {
    { 0, 0x080, 0x084, 4 }, { 1, 0x100, 0x108, 2 }, { 2, 0x200, 0x210, 4 }, { 3, 0x400, 0x420, 8 },
  };
  for (Case const &k : cases)
    {
      SetUp();
      configure(O::Uart_mmio, O::F_uart_base, 0x021ec000, k.shift);
      init();
      EXPECT_EQ(device_at(k.ucr1, k.width), 0x0001u) << int(k.shift);
      EXPECT_EQ(device_at(k.ucr2, k.width), 0x4027u) << int(k.shift);
      if (k.shift)   // with shift 0 the next register follows at once
        {
          EXPECT_EQ(Fake_kmem::device[k.ucr2 + k.width], 0xff) << int(k.shift) << ": too wide";
        }
    }
}

TEST_F(Kernel_uart_test, fatal_configurations_panic)
{
  configure(O::Uart_port, O::F_uart_base, 0x3f8);
  EXPECT_EQ(panic_text(Kernel_uart::From_ctor_list), "Panic: cannot use IO-Port based uart\n");

  SetUp();
  configure(O::Uart_mmio, O::F_uart_base, 0x021ec000, 4);
  EXPECT_EQ(panic_text(Kernel_uart::From_stage1), "Panic: UART: illegal reg shift value: 4");
  EXPECT_TRUE(Fake_kmem::calls.empty());

  SetUp();
  configure(O::Uart_platform, 0);
  Fake_kmem::fail = true;
  EXPECT_EQ(panic_text(Kernel_uart::From_stage1), "Panic: Invalid register block");
}

TEST_F(Kernel_uart_test, irq_and_baud_options)
{
  configure(O::Uart_platform, O::F_uart_irq | O::F_uart_baud);
  opts.uart.irq = 58;
  opts.uart.baud = 9600;    // accepted; this UART's rate comes from its type
  init();
  EXPECT_EQ(Kernel_uart::instance()->irq(), 58);
  EXPECT_EQ(Kernel_uart::instance()->state(), Mword(Console::Enabled));

  SetUp();
  configure(O::Uart_platform, 0);
  opts.uart.irq = 58;
  init();
  EXPECT_EQ(Kernel_uart::instance()->irq(), -1) << "the irq field counts only with its flag";
}

TEST_F(Kernel_uart_test, kernel_output_reaches_the_uart_after_init)
{
  configure(O::Uart_platform, 0);
  init();
  kputs("ok");
  EXPECT_EQ(device_at(Uart_imx::UTXD, 4), Mword('\n')) << "the last byte sent";
  EXPECT_EQ(screen.accepted, "ok\r\n");
}

TEST_F(Kernel_uart_test, a_failed_uart_ignores_interrupt_control)
{
  configure(O::Uart_none, 0);
  init();
  Kernel_uart *u = Kernel_uart::instance();
  u->enable_rcv_irq();
  u->disable_rcv_irq();
  u->irq_ack();
  EXPECT_EQ(u->write("x", 1), -1);
  EXPECT_EQ(u->getchar(false), -1);
}

TEST_F(Kernel_uart_test, serial_escape_texts_by_mode)
{
  std::string const poll_lines = "SERIAL ESC: No IRQ for specified uart port.\r\n"
                                 "Using serial hack in slow timer handler.\r\n";
  struct Case
  {
    char const *what;
    Mword mode; Mword flags; uint8_t access;
    std::string printed;
    Mword mode_after;
    bool rcv_irq;
    bool pin_refused = false;
  };
  Case const cases[] = {
    { "irq", 2, O::F_uart_irq, O::Uart_platform,
      "SERIAL ESC: allocated IRQ 58 for serial uart\r\n"
      "Not using serial hack in slow timer handler.\r\n", 2, true },
    { "irq refused by the controller", 2, O::F_uart_irq, O::Uart_platform,
      "SERIAL ESC: could not allocate IRQ 58 for serial uart\r\n" + poll_lines, 1, false, true },
    { "irq asked, none given", 2, 0, O::Uart_platform,
      "SERIAL ESC: not supported\r\n" + poll_lines, 1, false },
    { "tick poll", 1, O::F_uart_irq, O::Uart_platform, poll_lines, 1, false },
    { "off", 0, O::F_uart_irq, O::Uart_platform, "", 0, false },
    { "failed uart", 2, O::F_uart_irq, O::Uart_none, "", 2, false },
    { "no uart", 2, O::F_uart_irq | O::F_noserial, O::Uart_platform, "", 2, false },
  };
  for (Case const &k : cases)
    {
      SetUp();
      configure(k.access, k.flags);
      opts.uart.irq = 58;
      init();
      screen.accepted.clear();
      Serial_esc::mode = k.mode;
      fake_uart_irq_refused = k.pin_refused;
      Serial_esc::init();
      fake_uart_irq_refused = false;
      EXPECT_EQ(screen.accepted, k.printed) << k.what;
      EXPECT_EQ(Serial_esc::mode, k.mode_after) << k.what;
      if (Kernel_uart::exists() && !Kernel_uart::instance()->failed())
        {
          EXPECT_EQ(device_at(Uart_imx::UCR4, 4) & 1, k.rcv_irq ? 1u : 0u) << k.what;
        }
    }
}

TEST_F(Kernel_uart_test, suspend_and_resume)
{
  configure(O::Uart_platform, O::F_uart_irq);
  opts.uart.irq = 58;
  init();
  Kernel_uart *u = Kernel_uart::instance();
  EXPECT_EQ(Pm_list::boot_cpu_list().front(), static_cast<Pm_object *>(u));
  EXPECT_EQ(Pm_list::boot_cpu_list().back(), static_cast<Pm_object *>(u));
  u->enable_rcv_irq();
  Serial_esc::mode = Serial_esc::Irq;

  u->pm_on_suspend(Pm_object::Boot_cpu);
  EXPECT_EQ(u->state(), 0u);
  EXPECT_EQ(device_at(Uart_imx::UCR4, 4) & 1, 0u);

  memset(Fake_kmem::device + Uart_imx::UCR1, 0, 4);
  u->pm_on_resume(Pm_object::Boot_cpu);
  EXPECT_EQ(u->state(), Mword(Console::Enabled));
  EXPECT_EQ(device_at(Uart_imx::UCR1, 4), 1u) << "the UART was set up again";
  EXPECT_EQ(device_at(Uart_imx::UCR4, 4) & 1, 1u);
  EXPECT_EQ(Fake_kmem::calls.size(), 1u) << "the mapping is kept";
  EXPECT_EQ(u->irq(), 58);

  Serial_esc::mode = Serial_esc::Tick_poll;
  u->pm_on_suspend(Pm_object::Boot_cpu);
  EXPECT_EQ(device_at(Uart_imx::UCR4, 4) & 1, 1u) << "tick-poll mode leaves the interrupt alone";

  try
    {
      u->pm_on_resume(1);
      FAIL() << "resume on another CPU";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_STREQ(e.what(), "Assertion failed: cpu == Cpu_number::boot_cpu()");
    }
}

TEST_F(Kernel_uart_test, instance_and_second_build_are_guarded)
{
  EXPECT_THROW(Kernel_uart::instance(), Fake::Kernel_stop);
  configure(O::Uart_platform, 0);
  init();
  EXPECT_THROW(Kernel_uart::init(Kernel_uart::From_stage1), Fake::Kernel_stop);
}

struct Pm_probe : Pm_object
{
  void pm_on_suspend(Cpu) override {}
  void pm_on_resume(Cpu) override {}
};

TEST(Pm_list_test, appends_in_order_and_refuses_an_object_twice)
{
  Pm_list list;
  Pm_probe a, b, c;
  list.push_back(&a);
  list.push_back(&b);
  list.push_back(&c);
  EXPECT_EQ(list.front(), &a);
  EXPECT_EQ(a.pm_next(), &b);
  EXPECT_EQ(c.pm_prev(), &b);
  EXPECT_EQ(list.back(), &c);
  for (Pm_probe *again : { &a, &b, &c })
    try
      {
        list.push_back(again);
        ADD_FAILURE() << "linked twice";
      }
    catch (Fake::Kernel_stop const &e)
      {
        EXPECT_STREQ(e.what(), "Assertion failed: cxx::D_list_item_policy::next(this) == nullptr");
      }
}

} // namespace
