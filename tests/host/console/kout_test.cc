#include <gtest/gtest.h>
#include "fake_console.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"

namespace {

struct Kout_test : ::testing::Test
{
  Fake_console con;

  void SetUp() override
  {
    Fake::reset();
    set_console_output(&con);
  }
  void TearDown() override { set_console_output(nullptr); }

  void expect_lock_released()
  {
    EXPECT_TRUE(con.lock_held_at_write) << "written under the output lock";
    EXPECT_EQ(Output_lock::owner(), Output_lock::Free);
    EXPECT_FALSE(Fake::cpu.irqs_off);
  }
};

TEST_F(Kout_test, console_write_turns_each_newline_into_cr_lf)
{
  struct Case { std::string in; std::vector<std::string> writes; };
  Case const cases[] = {
    { "a\nb", { "a", "\r\n", "b" } },
    { "ab\n", { "ab", "\r\n" } },
    { "\n\nx", { "\r\n", "\r\n", "x" } },
    { "a\rb", { "a\rb" } },
    { "", {} },
  };
  for (Case const &k : cases)
    {
      Fake_console c;
      set_console_output(&c);
      EXPECT_EQ(console_write(k.in.data(), k.in.size()), 1);
      EXPECT_EQ(c.offered, k.writes) << k.in;
    }
}

TEST_F(Kout_test, console_write_offers_the_rest_until_all_is_taken)
{
  con.answer = [](size_t len) { return int(len < 2 ? len : 2); };
  EXPECT_EQ(console_write("abcde\nf", 7), 1);
  EXPECT_EQ(con.accepted, "abcde\r\nf");
  EXPECT_EQ(con.offered, (std::vector<std::string>{ "abcde", "cde", "e", "\r\n", "f" }));
}

TEST_F(Kout_test, console_write_stops_at_an_error)
{
  con.answer = [](size_t) { return -1; };
  EXPECT_EQ(console_write("ab\ncd", 5), 0);
  EXPECT_EQ(con.offered.size(), 1u);

  Fake_console newline_fails;
  newline_fails.answer = [](size_t len) { return len == 2 ? -1 : int(len); };
  set_console_output(&newline_fails);
  EXPECT_EQ(console_write("a\nb", 3), 0);
  EXPECT_EQ(newline_fails.offered, (std::vector<std::string>{ "a", "\r\n" }));
}

TEST_F(Kout_test, console_that_keeps_answering_zero_is_an_error_not_a_hang)
{
  con.answer = [](size_t) { return 0; };
  EXPECT_EQ(console_write("abc", 3), 0);
  EXPECT_LT(con.offered.size(), 1000u);
  con.lock_held_at_write = true;
  EXPECT_EQ(kputchar('x'), 0);
  expect_lock_released();
}

TEST_F(Kout_test, a_console_that_stalls_for_a_while_still_gets_everything)
{
  unsigned calls = 0;
  con.answer = [&calls](size_t) { return ++calls % 10 == 0 ? 1 : 0; };
  EXPECT_EQ(console_write("abcdefgh", 8), 1);
  EXPECT_EQ(con.accepted, "abcdefgh");
}

TEST_F(Kout_test, a_console_answering_more_than_offered_does_not_overrun)
{
  con.answer = [](size_t len) { return int(len) + 5; };
  EXPECT_EQ(console_write("ab\n", 3), 1);
  EXPECT_EQ(con.offered, (std::vector<std::string>{ "ab", "\r\n" }));
}

TEST_F(Kout_test, without_a_console_output_is_dropped_as_success)
{
  set_console_output(nullptr);
  EXPECT_EQ(console_write("x\n", 2), 1);
  EXPECT_EQ(kputs("x"), 1);
  EXPECT_EQ(kputchar('y'), 'y');
  EXPECT_EQ(kprintf("%d", 12), 2);
}

TEST_F(Kout_test, output_functions_write_under_the_lock)
{
  EXPECT_EQ(kputchar('\n'), '\n');
  EXPECT_EQ(kfputs("ab\n"), 1);
  EXPECT_EQ(kwrite("c\0d", 3), 1);
  EXPECT_EQ(kputs("ef"), 1);
  EXPECT_EQ(con.accepted, std::string("\r\nab\r\nc\0def\r\n", 13));
  expect_lock_released();
}

TEST_F(Kout_test, kputs_answers_for_its_newline)
{
  unsigned calls = 0;
  con.answer = [&calls](size_t len) { return ++calls == 1 ? int(len) : -1; };
  EXPECT_EQ(kputs("text"), 0);
}

TEST_F(Kout_test, output_inside_a_held_lock_nests)
{
  Mword t = Output_lock::lock();
  EXPECT_EQ(kputs("x"), 1);
  EXPECT_TRUE(Output_lock::held_by_me()) << "the inner call did not release the lock";
  Output_lock::unlock(t);
  expect_lock_released();
}

TEST_F(Kout_test, kprintf_formats_through_console_write)
{
  EXPECT_EQ(kprintf("%d-%s\n", 42, "x"), 5);
  EXPECT_EQ(con.accepted, "42-x\r\n");

  con.accepted.clear();
  std::string long_text(300, 'q');
  EXPECT_EQ(kprintf("<%s>%08lx\n", long_text.c_str(), 0xbeefUL), 311);
  EXPECT_EQ(con.accepted, "<" + long_text + ">0000beef\r\n");
  expect_lock_released();
}

struct Kernel_console_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Kernel_console::reset_for_test();
  }
  void TearDown() override { Kernel_console::reset_for_test(); }
};

TEST_F(Kernel_console_test, built_once_and_then_the_output_console)
{
  EXPECT_THROW(Kernel_console::instance(), Fake::Kernel_stop);
  EXPECT_FALSE(Kernel_console::exists());
  EXPECT_EQ(kputs("dropped"), 1);

  Kernel_console *k = Kernel_console::create();
  EXPECT_EQ(Kernel_console::instance(), k);
  EXPECT_EQ(console_output(), k);
  try
    {
      Kernel_console::create();
      FAIL() << "a second kernel console was built";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_STREQ(e.what(), "Assertion failed: !_constructed");
    }

  Fake_console con;
  k->register_console(&con, 0);
  kprintf("v%u\n", 3u);
  EXPECT_EQ(con.accepted, "v3\r\n");
}

TEST_F(Kernel_console_test, blocking_getchar_polls_and_yields_until_a_key)
{
  static Fake_console con;
  con = Fake_console();
  Kernel_console *k = Kernel_console::create();
  k->register_console(&con, 0);
  Fake::cpu.on_yield = [] { if (Fake::cpu.yields == 5) con.feed("y"); };
  EXPECT_EQ(k->getchar(true), 'y');
  EXPECT_EQ(con.blocking_reads, 0u);
  EXPECT_EQ(Fake::cpu.yields, 5u);
}

TEST_F(Kernel_console_test, blocking_getchar_gives_up_without_any_input_console)
{
  Kernel_console *k = Kernel_console::create();
  EXPECT_EQ(k->getchar(true), -1);
  Fake_console out_only{ Console::Out, Console::Outenabled };
  k->register_console(&out_only, 0);
  EXPECT_EQ(k->getchar(true), -1);
  EXPECT_EQ(Fake::cpu.yields, 0u);
}

} // namespace
