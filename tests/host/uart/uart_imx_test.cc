#include <gtest/gtest.h>
#include "fake_regs.h"
#include "platform/uart/uart_imx.h"

namespace {

using W = Fake_regs::Write;

struct Uart_imx_test : ::testing::Test
{
  Fake_regs regs;
  Uart_imx uart{ 3 };

  void SetUp() override
  {
    uart.startup(&regs);
    regs.writes.clear();
  }

  void transmitter_ready()
  {
    regs.values[Uart_imx::USR1] = Uart_imx::USR1_trdy;
    regs.values[Uart_imx::USR2] = Uart_imx::USR2_txdc;
  }
};

TEST(Uart_imx_startup, writes_divider_then_control_registers_in_order)
{
  Fake_regs regs;
  Uart_imx uart(3);
  EXPECT_TRUE(uart.startup(&regs));
  EXPECT_EQ(regs.writes, (std::vector<W>{
    { Uart_imx::UBIR, 15 }, { Uart_imx::UBMR, 347 },
    { Uart_imx::UCR1, 0x0001 }, { Uart_imx::UCR2, 0x4027 }, { Uart_imx::UCR3, 0x0004 },
    { Uart_imx::UCR4, 0x8000 }, { Uart_imx::UFCR, 0x2201 },
  }));
  EXPECT_EQ(uart.regs(), &regs);
  EXPECT_EQ(regs.narrow, 0u);
}

TEST(Uart_imx_startup, divider_by_uart_type)
{
  struct Case { uint8_t type; std::vector<Mword> ubir, ubmr; };
  Case const cases[] = {
    { 0, { 836 }, { 9999 } }, { 1, { 15 }, { 434 } }, { 2, { 15 }, { 288 } },
    { 3, { 15 }, { 347 } },  { 4, { 15 }, { 104 } }, { 5, { 15 }, { 108 } },
    { 6, {}, {} }, { 255, {}, {} },
  };
  for (Case const &k : cases)
    {
      Fake_regs regs;
      Uart_imx uart(k.type);
      uart.startup(&regs);
      EXPECT_EQ(regs.writes_to(Uart_imx::UBIR), k.ubir) << int(k.type);
      EXPECT_EQ(regs.writes_to(Uart_imx::UBMR), k.ubmr) << int(k.type);
      EXPECT_EQ(regs.writes_to(Uart_imx::UCR1), std::vector<Mword>{ 1 }) << int(k.type);
      EXPECT_EQ(regs.writes.back(), (W{ Uart_imx::UFCR, 0x2201 })) << int(k.type);
    }
}

TEST_F(Uart_imx_test, blocking_write_sends_each_byte_and_waits_for_completion)
{
  transmitter_ready();
  EXPECT_EQ(uart.write("a\xff", 2, true), 2);
  EXPECT_EQ(regs.writes, (std::vector<W>{ { Uart_imx::UTXD, 'a' }, { Uart_imx::UTXD, 0xff } }));
  EXPECT_EQ(regs.reads[Uart_imx::USR2], 1u);
}

TEST_F(Uart_imx_test, zero_count_still_waits_for_transmission_complete)
{
  transmitter_ready();
  EXPECT_EQ(uart.write("", 0, true), 0);
  EXPECT_TRUE(regs.writes.empty());
  EXPECT_EQ(regs.reads[Uart_imx::USR2], 1u);
}

TEST_F(Uart_imx_test, a_transmitter_that_never_gets_ready_is_given_up_on)
{
  EXPECT_EQ(uart.write("ab", 2, true), 2);
  EXPECT_EQ(regs.writes_to(Uart_imx::UTXD), (std::vector<Mword>{ 'a', 'b' }))
      << "each byte is written anyway";
  EXPECT_EQ(regs.reads[Uart_imx::USR1], 2ul * Uart_imx::Max_poll);
  EXPECT_EQ(regs.reads[Uart_imx::USR2], 1ul * Uart_imx::Max_poll);
}

TEST_F(Uart_imx_test, waits_end_when_the_status_bit_appears)
{
  regs.on_read = [](Mword r, uint32_t v) -> uint32_t {
    static unsigned polls;
    if (r == Uart_imx::USR1)
      return ++polls % 4 == 0 ? uint32_t(Uart_imx::USR1_trdy) : 0u;
    return v | Uart_imx::USR2_txdc;
  };
  EXPECT_EQ(uart.write("xyz", 3, true), 3);
  EXPECT_EQ(regs.reads[Uart_imx::USR1], 12u);
}

TEST_F(Uart_imx_test, non_blocking_write_stops_when_the_transmitter_is_busy)
{
  EXPECT_EQ(uart.write("0123456789", 10, false), 0);
  EXPECT_TRUE(regs.writes.empty());
  EXPECT_EQ(regs.reads[Uart_imx::USR1], 1u);
  EXPECT_EQ(regs.reads[Uart_imx::USR2], 0u) << "no wait for completion";

  unsigned ready_reads = 6;   // three bytes' worth: a check and a poll each
  regs.on_read = [&ready_reads](Mword r, uint32_t) -> uint32_t {
    if (r != Uart_imx::USR1 || !ready_reads)
      return 0;
    --ready_reads;
    return Uart_imx::USR1_trdy;
  };
  EXPECT_EQ(uart.write("0123456789", 10, false), 3);
  EXPECT_EQ(regs.writes_to(Uart_imx::UTXD), (std::vector<Mword>{ '0', '1', '2' }));
}

TEST_F(Uart_imx_test, getchar_and_char_avail_follow_receive_data_ready)
{
  regs.values[Uart_imx::URXD] = 0x8000 | 'q';   // status bits above the byte
  EXPECT_EQ(uart.char_avail(), 0);
  EXPECT_EQ(uart.getchar(false), -1);
  EXPECT_EQ(regs.reads[Uart_imx::URXD], 0u) << "no read that would pop the FIFO";

  regs.values[Uart_imx::USR2] = Uart_imx::USR2_rdr | 0x4000;
  EXPECT_EQ(uart.char_avail(), 1);
  EXPECT_EQ(uart.getchar(false), 'q');

  regs.values[Uart_imx::USR2] = 0;
  regs.on_read = [](Mword r, uint32_t v) -> uint32_t {
    static unsigned polls;
    return r == Uart_imx::USR2 && ++polls == 5 ? uint32_t(Uart_imx::USR2_rdr) : v;
  };
  EXPECT_EQ(uart.getchar(true), 'q');
  EXPECT_EQ(regs.reads[Uart_imx::USR2], 4u + 5u);
}

TEST_F(Uart_imx_test, receive_interrupt_enable_and_disable)
{
  regs.values[Uart_imx::UCR2] = 0x4027;
  regs.values[Uart_imx::UCR4] = 0x8000;
  EXPECT_TRUE(uart.enable_rcv_irq(true));
  EXPECT_EQ(regs.values[Uart_imx::UCR2], 0x4427u);
  EXPECT_EQ(regs.values[Uart_imx::UCR4], 0x8001u);
  regs.writes.clear();
  EXPECT_TRUE(uart.enable_rcv_irq(false));
  EXPECT_EQ(regs.writes, (std::vector<W>{ { Uart_imx::UCR4, 0x8000 } })) << "UCR2 stays";
}

TEST_F(Uart_imx_test, irq_ack_clears_only_a_set_status_bit)
{
  regs.values[Uart_imx::USR1] = Uart_imx::USR1_trdy;
  uart.irq_ack();
  EXPECT_TRUE(regs.writes.empty());
  regs.values[Uart_imx::USR1] = Uart_imx::USR1_trdy | 0x10;
  uart.irq_ack();
  EXPECT_EQ(regs.writes, (std::vector<W>{ { Uart_imx::USR1, 0x10 } }));
}

TEST_F(Uart_imx_test, shutdown_and_change_mode)
{
  EXPECT_TRUE(uart.change_mode(3, 1234567));
  EXPECT_TRUE(regs.writes.empty()) << "the rate comes from the type";
  uart.shutdown();
  EXPECT_EQ(regs.writes, (std::vector<W>{ { Uart_imx::UCR1, 0 } }));
}

} // namespace
