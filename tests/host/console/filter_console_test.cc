#include <gtest/gtest.h>
#include "fake_console.h"
#include "platform/console/filter_console.h"

namespace {

enum : unsigned { Escape_wait = 400, Escape_wait_us = Escape_wait * Filter_console::Retry_us };

struct Filter_console_test : ::testing::Test
{
  Fake_console inner{ Console::Uart | Console::In | Console::Out };
  Filter_console filter{ &inner, Escape_wait };

  void SetUp() override { Fake::reset(); }

  // Everything the filter hands out for the bytes, until it answers -1.
  std::vector<int> decode(std::string const &bytes, bool blocking)
  {
    inner.feed(bytes);
    std::vector<int> out;
    for (int c; (c = filter.getchar(blocking)) != -1;)
      out.push_back(c);
    return out;
  }
};

std::vector<int> bytes_of(std::string const &s)
{
  std::vector<int> v;
  for (unsigned char c : s)
    v.push_back(c);
  return v;
}

struct Key_case { char const *seq; int key; };

Key_case const key_table[] = {
  { "\e[A", Key_cursor_up },    { "\eOA", Key_cursor_up },
  { "\e[B", Key_cursor_down },  { "\eOB", Key_cursor_down },
  { "\e[C", Key_cursor_right }, { "\eOC", Key_cursor_right },
  { "\e[D", Key_cursor_left },  { "\eOD", Key_cursor_left },
  { "\e[F", Key_end },  { "\eOF", Key_end },  { "\e[4~", Key_end },  { "\e[8~", Key_end },
  { "\e[H", Key_home }, { "\eOH", Key_home }, { "\e[1~", Key_home }, { "\e[7~", Key_home },
  { "\e[2~", Key_insert },   { "\e[3~", Key_delete },
  { "\e[5~", Key_page_up },  { "\e[6~", Key_page_down },
  { "\eOP", Key_f1 }, { "\e[P", Key_f1 }, { "\e[11~", Key_f1 },
};

TEST_F(Filter_console_test, key_code_table)
{
  EXPECT_EQ(Key_esc, 257);
  for (bool blocking : { true, false })
    for (Key_case const &k : key_table)
      {
        Filter_console f(&inner, Escape_wait);
        inner.feed(k.seq);
        EXPECT_EQ(f.getchar(blocking), k.key) << k.seq + 1 << " blocking " << blocking;
        EXPECT_EQ(f.getchar(blocking), -1) << k.seq + 1 << ": nothing left over";
        EXPECT_EQ(Fake::now_us, 0u) << "a complete sequence needs no waiting";
      }
}

TEST_F(Filter_console_test, plain_bytes_pass_unchanged)
{
  EXPECT_EQ(decode("az\r\n\x7f\xff", true), bytes_of("az\r\n\x7f\xff"));
}

TEST_F(Filter_console_test, lone_esc_is_a_key_after_the_escape_wait)
{
  inner.feed("\e");
  EXPECT_EQ(filter.getchar(true), Key_esc);
  EXPECT_EQ(Fake::now_us, Escape_wait_us);
  EXPECT_EQ(filter.getchar(true), -1);
}

TEST_F(Filter_console_test, next_byte_of_a_sequence_may_come_late_but_within_the_wait)
{
  inner.feed("\e");
  inner.feed("[A", Escape_wait_us - 25);
  EXPECT_EQ(filter.getchar(true), Key_cursor_up);
}

TEST_F(Filter_console_test, a_byte_after_the_wait_is_no_part_of_the_sequence)
{
  inner.feed("\e");
  inner.feed("[A", Escape_wait_us + 25);
  EXPECT_EQ(filter.getchar(true), Key_esc);
  Fake::now_us += 100;
  EXPECT_EQ(decode("", true), bytes_of("[A"));
}

TEST_F(Filter_console_test, esc_on_a_console_without_the_uart_kind_is_a_key_at_once)
{
  Fake_console plain{ Console::In | Console::Out };
  Filter_console f(&plain, Escape_wait);
  plain.feed("\e[A");
  EXPECT_EQ(f.getchar(true), Key_esc);
  EXPECT_EQ(f.getchar(true), '[');
  EXPECT_EQ(f.getchar(true), 'A');
  EXPECT_EQ(Fake::now_us, 0u);
}

TEST_F(Filter_console_test, unknown_tilde_key_is_swallowed)
{
  EXPECT_EQ(decode("\e[9~x", true), bytes_of("x"));
  EXPECT_EQ(decode("\e[9~", false), std::vector<int>{});
  EXPECT_EQ(decode("\e[12;5~\e[A", false), std::vector<int>{ Key_cursor_up });
}

TEST_F(Filter_console_test, unknown_final_byte_replays_the_sequence_one_byte_per_call)
{
  inner.feed("\e[Z");
  EXPECT_EQ(filter.getchar(true), 27);
  EXPECT_EQ(filter.getchar(true), '[');
  EXPECT_EQ(filter.getchar(true), 'Z');
  EXPECT_EQ(filter.getchar(true), -1);

  EXPECT_EQ(decode("\e[1;2x", false), bytes_of("\e[1;2x"));
}

TEST_F(Filter_console_test, esc_followed_by_another_byte_is_replayed)
{
  EXPECT_EQ(decode("\eq", true), bytes_of("\eq"));
}

TEST_F(Filter_console_test, the_last_replayed_esc_starts_a_new_sequence)
{
  // ESC ESC [ A: the first ESC is replayed as a byte, the second begins the key.
  EXPECT_EQ(decode("\e\e[A", true), (std::vector<int>{ 27, Key_cursor_up }));
}

TEST_F(Filter_console_test, ten_sequences_in_a_row)
{
  std::string seq;
  for (int i = 0; i < 10; ++i)
    seq += "\eOP";
  for (bool blocking : { true, false })
    EXPECT_EQ(decode(seq, blocking), std::vector<int>(10, Key_f1)) << blocking;
}

TEST_F(Filter_console_test, parameters_beyond_the_fourth_are_ignored)
{
  EXPECT_EQ(decode("\e[3;1;1;1;9~", true), std::vector<int>{ Key_delete });
  EXPECT_EQ(decode("\e[11;0;0;0;7;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;5~", true),
            std::vector<int>{ Key_f1 });
}

TEST_F(Filter_console_test, overlong_sequence_keeps_decoding)
{
  std::string digits(40, '0');
  EXPECT_EQ(decode("\e[" + digits + "1~", true), std::vector<int>{ Key_home });
  EXPECT_EQ(decode("\e[" + digits + "A", true), std::vector<int>{ Key_cursor_up });
}

TEST_F(Filter_console_test, overlong_unknown_sequence_replays_only_what_fit)
{
  std::string digits(40, '2');
  EXPECT_EQ(decode("\e[" + digits + "Zx", true),
            bytes_of("\e[" + std::string(30, '2') + "x"));
}

TEST_F(Filter_console_test, non_blocking_read_of_a_partial_sequence_waits_once_and_keeps_it)
{
  inner.feed("\e[");
  EXPECT_EQ(filter.getchar(false), -1);
  EXPECT_EQ(Fake::now_us, Escape_wait_us) << "one escape wait, not one per budget step";
  EXPECT_EQ(filter.char_avail(), 1);

  inner.feed("1");
  EXPECT_EQ(filter.getchar(false), -1);
  inner.feed("~");
  EXPECT_EQ(filter.getchar(false), Key_home);
  EXPECT_EQ(filter.getchar(false), -1);
}

TEST_F(Filter_console_test, blocking_read_of_a_partial_sequence_also_returns_and_keeps_it)
{
  inner.feed("\eO");
  EXPECT_EQ(filter.getchar(true), -1);
  inner.feed("D");
  EXPECT_EQ(filter.getchar(true), Key_cursor_left);
}

TEST_F(Filter_console_test, non_blocking_read_spends_a_bounded_budget_on_digits)
{
  inner.feed("\e[" + std::string(150, '0') + "1~");
  EXPECT_EQ(filter.getchar(false), -1) << "budget used up inside the digits";
  EXPECT_EQ(filter.getchar(false), Key_home) << "the next call carries on";
  EXPECT_EQ(Fake::now_us, 0u);

  inner.feed("\e[" + std::string(150, '0') + "1~");
  EXPECT_EQ(filter.getchar(true), Key_home) << "a blocking read is not limited";
}

TEST_F(Filter_console_test, disabled_inner_input_gives_nothing)
{
  inner.feed("a");
  inner.set_state(Console::Outenabled);
  EXPECT_EQ(filter.getchar(true), -1);
  EXPECT_EQ(filter.char_avail(), -1);
  EXPECT_EQ(inner.reads, 0u);
}

TEST_F(Filter_console_test, char_avail_asks_the_inner_console_when_nothing_is_buffered)
{
  int const answer = 0;
  inner.avail_answer = &answer;
  EXPECT_EQ(filter.char_avail(), 0);
}

TEST_F(Filter_console_test, write_goes_through_only_while_inner_output_is_enabled)
{
  EXPECT_EQ(filter.write("ab", 2), 2);
  inner.answer = [](size_t) { return -5; };
  EXPECT_EQ(filter.write("cd", 2), -5);
  inner.set_state(Console::Inenabled);
  EXPECT_EQ(filter.write("efg", 3), 3);
  EXPECT_EQ(inner.offered, (std::vector<std::string>{ "ab", "cd" }));
}

TEST_F(Filter_console_test, state_and_attributes_follow_the_inner_console)
{
  EXPECT_EQ(filter.state(), Mword(Console::Enabled));
  EXPECT_EQ(filter.get_attributes(), inner.get_attributes());

  Fake_console failed{ Console::Uart, Console::Failed };
  EXPECT_EQ(Filter_console(&failed, Escape_wait).state(), 0x203u);
}

} // namespace
