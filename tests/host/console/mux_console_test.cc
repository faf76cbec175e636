#include <gtest/gtest.h>
#include "fake_console.h"
#include "platform/console/kout.h"
#include "platform/console/mux_console.h"

namespace {

struct Mux_console_test : ::testing::Test
{
  Mux_console mux;
  Fake_console a, b, c;
  Fake_console printed;    // where the multiplexer's own messages go

  void SetUp() override
  {
    Fake::reset();
    set_console_output(&printed);
  }
  void TearDown() override { set_console_output(nullptr); }
};

TEST_F(Mux_console_test, registration_refuses_failed_consoles_and_a_full_table)
{
  Fake_console failed{ Console::Out, Console::Failed | Console::Enabled };
  EXPECT_FALSE(mux.register_console(&failed, 0));
  EXPECT_FALSE(mux.register_console(nullptr, 0));

  Fake_console cons[Mux_console::Max_consoles + 1];
  for (int i = 0; i < Mux_console::Max_consoles; ++i)
    EXPECT_TRUE(mux.register_console(&cons[i], 7));
  EXPECT_FALSE(mux.register_console(&cons[8], 7)) << "a ninth console";
  EXPECT_EQ(mux.count(), 8);
  for (int i = 0; i < Mux_console::Max_consoles; ++i)
    EXPECT_EQ(mux.console(i), &cons[i]);
}

TEST_F(Mux_console_test, registration_position_is_clamped_and_checked)
{
  ASSERT_TRUE(mux.register_console(&a, 0));
  ASSERT_TRUE(mux.register_console(&b, 1));
  EXPECT_FALSE(mux.register_console(&c, 8));
  EXPECT_FALSE(mux.register_console(&c, -1));
  EXPECT_TRUE(mux.register_console(&c, 5));
  EXPECT_EQ(mux.console(2), &c) << "position 5 with two consoles appends at 2";

  Fake_console d;
  EXPECT_TRUE(mux.register_console(&d, 0));
  EXPECT_EQ(mux.console(0), &d);
  EXPECT_EQ(mux.console(1), &a);
  EXPECT_EQ(mux.console(3), &c);
}

TEST_F(Mux_console_test, write_reaches_output_enabled_consoles_and_ignores_their_errors)
{
  a.answer = [](size_t) { return -1; };
  b.set_state(Console::Inenabled);
  mux.register_console(&a, 0);
  mux.register_console(&b, 1);
  mux.register_console(&c, 2);
  EXPECT_EQ(mux.write("hi", 2), 2);
  EXPECT_EQ(a.offered, std::vector<std::string>{ "hi" });
  EXPECT_TRUE(b.offered.empty());
  EXPECT_EQ(c.accepted, "hi");
}

TEST_F(Mux_console_test, attributes_are_the_union)
{
  Fake_console uart{ Console::Uart | Console::In }, gz{ Console::Gzip | Console::Out };
  EXPECT_EQ(mux.get_attributes(), 0u);
  mux.register_console(&uart, 0);
  mux.register_console(&gz, 1);
  EXPECT_EQ(mux.get_attributes(), Mword(Console::Uart | Console::Gzip | Console::In | Console::Out));
}

TEST_F(Mux_console_test, char_avail_combines_input_enabled_consoles)
{
  struct Case { int a, b; bool b_enabled; int expected; };
  Case const cases[] = {
    { -1, 3, true, 3 }, { 2, 5, true, 2 }, { -1, 0, true, 0 }, { 0, -1, true, 0 },
    { -1, -1, true, -1 }, { -1, 4, false, -1 }, { 0, 4, false, 0 },
  };
  for (Case const &k : cases)
    {
      Mux_console m;
      Fake_console x, y;
      x.avail_answer = &k.a;
      y.avail_answer = &k.b;
      y.set_state(k.b_enabled ? Console::Enabled : Console::Outenabled);
      m.register_console(&x, 0);
      m.register_console(&y, 1);
      EXPECT_EQ(m.char_avail(), k.expected) << k.a << " " << k.b << " " << k.b_enabled;
    }
  EXPECT_EQ(Mux_console().char_avail(), -1);
}

TEST_F(Mux_console_test, getchar_takes_consoles_in_order_and_skips_disabled_input)
{
  a.set_state(Console::Outenabled);
  a.feed("a");
  b.feed("b");
  c.feed("c");
  mux.register_console(&a, 0);
  mux.register_console(&b, 1);
  mux.register_console(&c, 2);
  EXPECT_EQ(mux.getchar(false), 'b');
  EXPECT_EQ(mux.getchar(false), 'c');
  EXPECT_EQ(mux.getchar(false), -1);
  EXPECT_EQ(a.reads, 0u);
  EXPECT_EQ(b.blocking_reads + c.blocking_reads, 0u) << "consoles are only polled";
}

TEST_F(Mux_console_test, blocking_getchar_yields_until_input_arrives)
{
  static Fake_console *late;
  late = &a;
  mux.register_console(&a, 0);
  Fake::cpu.on_yield = [] { if (Fake::cpu.yields == 3) late->feed("k"); };
  EXPECT_EQ(mux.getchar(true), 'k');
  EXPECT_EQ(Fake::cpu.yields, 3u);
}

TEST_F(Mux_console_test, blocking_getchar_without_an_input_console_returns_at_once)
{
  a.set_state(Console::Outenabled);
  mux.register_console(&a, 0);
  EXPECT_EQ(mux.getchar(true), -1);
  EXPECT_EQ(Fake::cpu.yields, 0u);
}

TEST_F(Mux_console_test, poll_input_keeps_the_first_character_and_drops_the_rest_of_the_pass)
{
  a.feed("1");
  b.feed("2");
  c.feed("3");
  c.set_state(Console::Outenabled);
  mux.register_console(&a, 0);
  mux.register_console(&b, 1);
  mux.register_console(&c, 2);
  mux.poll_input();
  EXPECT_TRUE(b.input.empty()) << "read and dropped";
  EXPECT_EQ(c.input.size(), 1u) << "input disabled: not read";
  b.feed("4");
  EXPECT_EQ(mux.getchar(false), '1') << "the pending character comes first";
  EXPECT_EQ(mux.getchar(false), '4');
}

TEST_F(Mux_console_test, input_block_is_lifted_only_by_the_word_input)
{
  struct Case { char const *typed; bool unblocks; };
  Case const cases[] = {
    { "xinput", true },  { "input", true },     { "iinput", false },
    { "inpinput", false }, { "inpu", false },  { "inpuxinput", true },
  };
  for (Case const &k : cases)
    {
      Mux_console m;
      Fake_console keys;
      m.register_console(&keys, 0);
      printed.accepted.clear();
      m.block_input();
      keys.feed("x");          // a clean start for the shared match counter
      EXPECT_EQ(m.getchar(false), -1);
      keys.feed(k.typed);
      keys.feed("z");
      int got = m.getchar(false);
      if (!k.unblocks)
        got = m.getchar(false);
      EXPECT_EQ(got, k.unblocks ? 'z' : -1) << k.typed;
      EXPECT_EQ(m.input_blocked(), !k.unblocks) << k.typed;
      EXPECT_EQ(printed.accepted, k.unblocks ? "\r\nTELV: Input activated.\r\n" : "") << k.typed;
    }
}

TEST_F(Mux_console_test, input_block_ends_at_its_deadline)
{
  mux.register_console(&a, 0);
  Fake::now_us = 1000;
  mux.block_input_for(500);
  a.feed("q");
  EXPECT_EQ(mux.getchar(false), -1);
  EXPECT_TRUE(a.input.empty()) << "typed keys are eaten while blocked";
  Fake::now_us = 1500;
  a.feed("r");
  EXPECT_EQ(mux.getchar(false), -1) << "the deadline itself still blocks";
  Fake::now_us = 1501;
  a.feed("s");
  EXPECT_EQ(mux.getchar(false), 's');
  EXPECT_FALSE(mux.input_blocked());
}

TEST_F(Mux_console_test, an_overlong_block_does_not_wrap_into_the_past)
{
  mux.register_console(&a, 0);
  Fake::now_us = 1000;
  mux.block_input_for(~0ull - 10);
  Fake::now_us = 1u << 30;
  a.feed("q");
  EXPECT_EQ(mux.getchar(false), -1);
}

struct State_case { Mword attr; Mword state; };

TEST_F(Mux_console_test, change_state_selects_by_required_and_excluded_attributes)
{
  Fake_console push{ Console::Push | Console::In }, gz{ Console::Gzip | Console::Out },
               uart{ Console::Uart | Console::In | Console::Out };
  mux.register_console(&push, 0);
  mux.register_console(&gz, 1);
  mux.register_console(&uart, 2);

  mux.change_state(Console::Push, 0, ~Mword(1), 0);     // input away from push consoles
  EXPECT_EQ(push.state(), 2u);
  EXPECT_EQ(gz.state(), 3u);
  EXPECT_EQ(uart.state(), 3u);

  mux.change_state(0, Console::Gzip, 0, 0x40);          // every console but gzip ones
  EXPECT_EQ(push.state(), 0x40u);
  EXPECT_EQ(gz.state(), 3u);
  EXPECT_EQ(uart.state(), 0x40u);

  mux.enable_exclusive(Console::Gzip);
  EXPECT_EQ(push.state(), 0x40u);
  EXPECT_EQ(gz.state(), 3u);
  EXPECT_EQ(uart.state(), 0x40u);

  push.set_state(1);
  mux.disable_exclusive(Console::Gzip);
  EXPECT_EQ(push.state(), 3u);
  EXPECT_EQ(gz.state(), 0u);
  EXPECT_EQ(uart.state(), 0x43u);

  mux.enable_exclusive(Console::Gzip | Console::Push);
  EXPECT_EQ(push.state(), 3u);
  EXPECT_EQ(gz.state(), 3u);
  EXPECT_EQ(uart.state(), 0x40u);
}

TEST_F(Mux_console_test, find_save_and_restore)
{
  Fake_console gz{ Console::Gzip | Console::Out }, buf{ Console::Buffer | Console::Out };
  mux.register_console(&gz, 0);
  mux.register_console(&buf, 1);
  EXPECT_EQ(mux.find_console(Console::Buffer | Console::Kdb), &buf);
  EXPECT_EQ(mux.find_console(Console::Out), &gz);
  EXPECT_EQ(mux.find_console(Console::Kdb), nullptr);

  gz.set_state(2);
  Mword saved[Mux_console::Max_consoles] = {};
  mux.save_states(saved);
  mux.enable_exclusive(Console::Buffer);
  mux.restore_states(saved);
  EXPECT_EQ(gz.state(), 2u);
  EXPECT_EQ(buf.state(), 3u);
}

TEST_F(Mux_console_test, list_consoles_prints_one_line_per_console)
{
  Fake_console uart{ Console::Uart | Console::In | Console::Out };
  Fake_console odd{ Console::Out | Console::Gzip | 0x100 | 0x8000 };
  Fake_console none{ 0, 1 };
  mux.register_console(&uart, 0);
  mux.register_console(&odd, 1);
  mux.register_console(&none, 2);
  odd.set_state(Console::Failed | Console::Enabled);
  mux.list_consoles();
  EXPECT_EQ(printed.accepted,
            "  0000000b  InOut   (Enabled        )  Uart \r\n"
            "  00008121  Output  (FAILED!        )  Gzip ??? ??? \r\n"
            "  00000000          (Output disabled)  \r\n");
}

} // namespace
