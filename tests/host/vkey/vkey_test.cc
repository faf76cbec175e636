#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fake_console.h"
#include "platform/console/filter_console.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/vkey/vkey.h"
#include "platform/vkey/vkey_event.h"

// Input events raised by the ring, by object.
static std::vector<Irq_base *> events;
void Vkey_event::raise(Irq_base *irq) { events.push_back(irq); }

namespace {

struct Vkey_test : ::testing::Test
{
  Fake_console uart{Console::In | Console::Out | Console::Uart};
  Filter_console filter{&uart, 400};
  Kernel_console *kcon = nullptr;
  Irq_base *irq = reinterpret_cast<Irq_base *>(0x1234);

  void SetUp() override
  {
    Fake::reset();
    Kernel_console::reset_for_test();
    Vkey::reset_for_test();
    events.clear();
    kcon = Kernel_console::create();
    kcon->register_console(&filter, 0);
    Vkey::set_irq(&irq);
  }
  void TearDown() override { set_console_output(nullptr); }

  std::string drain()
  {
    std::string s;
    for (int c; (c = Vkey::get()) != -1; Vkey::clear())
      s += char(c);
    return s;
  }
};

TEST_F(Vkey_test, stores_and_echoes_by_mode)
{
  struct Case { Vkey::Echo mode; std::string in, stored, echoed; } cases[] = {
    { Vkey::Echo_none, "ab\r", "ab\r", "" },
    { Vkey::Echo_cr, "a\n", "a\r", "a\r" },
    { Vkey::Echo_lf, "a\r", "a\r", "a\r\n" },      // the console makes LF into CR LF
    { Vkey::Echo_lf, "\b\t", "\x7f\t", "\x7f\t" },
  };
  for (auto const &c : cases)
    {
      Vkey::set_echo(c.mode);
      uart.accepted.clear();
      uart.feed(c.in);
      EXPECT_TRUE(Vkey::check());
      EXPECT_EQ(drain(), c.stored);
      EXPECT_EQ(uart.accepted, c.echoed);
    }
}

TEST_F(Vkey_test, key_codes_become_escape_sequences)
{
  uart.feed("\033[A\033OP\033[3~");
  EXPECT_TRUE(Vkey::check());
  EXPECT_EQ(drain(), "\033[A\033OP\033[3~");
}

TEST_F(Vkey_test, lone_esc_asks_for_the_debugger_and_stores_nothing)
{
  uart.feed("x\033");
  EXPECT_FALSE(Vkey::check());   // the filter console turns a lone ESC into 257
  EXPECT_EQ(drain(), "x");
}

TEST_F(Vkey_test, ring_holds_255_characters)
{
  uart.feed(std::string(256, 'k'));
  Vkey::set_echo(Vkey::Echo_cr);
  EXPECT_TRUE(Vkey::check());
  EXPECT_EQ(uart.accepted.size(), 256u);   // the 256th is echoed all the same
  EXPECT_EQ(drain().size(), 255u);
}

TEST_F(Vkey_test, sequence_that_does_not_fit_is_not_stored_in_part)
{
  uart.feed(std::string(253, 'k'));
  EXPECT_TRUE(Vkey::check());
  uart.feed("\033[A");                    // three bytes, two places left
  EXPECT_TRUE(Vkey::check());
  std::string s = drain();
  EXPECT_EQ(s, std::string(253, 'k'));
}

TEST_F(Vkey_test, event_only_when_the_ring_was_empty)
{
  uart.feed("a");
  Vkey::check();
  uart.feed("b");
  Vkey::check();                          // ring not empty: no new event
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], irq);
  drain();
  uart.feed("cd");
  Vkey::check();
  EXPECT_EQ(events.size(), 2u);           // one event for the whole batch
}

TEST_F(Vkey_test, no_event_without_an_object_in_the_slot)
{
  irq = nullptr;
  uart.feed("a");
  Vkey::check();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Vkey::get(), 'a');
}

} // namespace
