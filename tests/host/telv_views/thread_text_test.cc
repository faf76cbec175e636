// Thread view texts: the state text cut to its width, the sorted list order with
// ties, and the folding of a thread block dump.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "debugger/string_buffer.h"
#include "debugger/views/thread_text.h"

namespace {

using namespace Thread_text;

std::string state(Mword s, Mword add, Mword del, unsigned width)
{
  char buf[256];
  String_buffer b(buf, sizeof(buf));
  state_text(b, s, add, del, width);
  return buf;
}

TEST(Thread_text, state_text_cut_to_width)
{
  Mword const ready_send_rcv = 0x1 | 0x4 | 0x8;
  struct Case { Mword s, add, del; unsigned width; std::string text; } const cases[] = {
    { 0, 0, 0, 40, "" },
    { ready_send_rcv, 0, 0, 40, "ready,send,rcv_wait" },
    { ready_send_rcv, 0, 0, 19, "ready,send,rcv_wait" },      // exactly fits
    { ready_send_rcv, 0, 0, 18, "ready,send,..." },           // the next name passes
    { ready_send_rcv, 0, 0, 14, "ready,send,..." },
    { ready_send_rcv, 0, 0, 13, "ready,send" },               // no room for ",..."
    { ready_send_rcv, 0, 0, 8, "ready" },                    // no room for ",..."
    { 1u << 25, 0, 0, 40, "vcpu_ext" },
    { 0x800, 0, 0, 40, "<0x800>" },
    { 0x1, 0x200, 0x1, 40, "ready [add: dead; del: ready]" },
    { 0x1, 0x200, 0x1, 20, "ready [add: dead]" },            // no room for del
    { 0x1, 0x200, 0x1, 12, "ready" },                        // no room for changes
  };
  for (Case const &c : cases)
    EXPECT_EQ(state(c.s, c.add, c.del, c.width), c.text) << std::hex << c.s << " w" << std::dec
                                                         << c.width;
}

TEST(Thread_text, sort_descending_with_ties_in_list_order)
{
  Mword const keys[] = { 3, 7, 3, 9, 7, 0 };
  unsigned order[6];
  sorted_order(keys, 6, order);
  EXPECT_EQ(std::vector<unsigned>(order, order + 6), (std::vector<unsigned>{ 3, 1, 4, 0, 2, 5 }));
  sorted_order(keys, 0, order);                               // empty list
}

typedef std::vector<std::pair<int, unsigned>> Plan;

Plan plan(std::vector<Mword> const &block, unsigned sp)
{
  Dump_line lines[200];
  unsigned n = dump_lines(block.data(), 0x1000, 8, sp, lines, 200);
  Plan p;
  for (unsigned i = 0; i < n; ++i)
    p.push_back({ lines[i].kind, lines[i].offset });
  return p;
}

void words(Plan &p, unsigned from, unsigned to)
{
  for (unsigned off = from; off < to; off += 32)
    p.push_back({ Dump_line::Words, off });
}

TEST(Thread_text, dump_folds_zero_runs_and_unused_stack)
{
  // 32-byte lines. Zero lines in the first 504 bytes stay; later zero runs fold, and
  // what lies below the stack pointer after them is skipped but for five lines.
  std::vector<Mword> idle(1024, 0);
  idle[0x800 / 4] = 1;
  idle[0xfe0 / 4] = 2;
  Plan want;
  words(want, 0, 0x200);
  want.push_back({ Dump_line::Zeros, 0x200 });
  want.push_back({ Dump_line::Skipped_stack, 0x800 });
  want.push_back({ Dump_line::Zeros, 0xf40 });
  words(want, 0xfe0, 0x1000);
  EXPECT_EQ(plan(idle, 0xfe0), want);

  // Stale stack words below the stack pointer: after the zeros, all but the five
  // lines above the stack pointer's line are skipped.
  std::vector<Mword> busy(1024, 0);
  for (unsigned w = 0; w < 0x100 / 4; ++w)
    busy[w] = w + 1;
  for (unsigned w = 0x600 / 4; w < 1024; ++w)
    busy[w] = 0xdead0000 + w;
  want.clear();
  words(want, 0, 0x200);
  want.push_back({ Dump_line::Zeros, 0x200 });
  want.push_back({ Dump_line::Skipped_stack, 0x600 });
  words(want, 0xe00 - 5 * 32, 0x1000);
  EXPECT_EQ(plan(busy, 0xe10), want);

  // A stack pointer just after the zeros skips nothing.
  want.clear();
  words(want, 0, 0x200);
  want.push_back({ Dump_line::Zeros, 0x200 });
  words(want, 0x600, 0x1000);
  EXPECT_EQ(plan(busy, 0x640), want);
}

TEST(Thread_text, vcpu_state_letters)
{
  char c[6];
  vcpu_letters(0, c);
  EXPECT_STREQ(c, "fuepi");
  vcpu_letters(0xa7, c);
  EXPECT_STREQ(c, "FUEPI");
  vcpu_letters(0x80 | 0x4, c);
  EXPECT_STREQ(c, "FuEpi");
  vcpu_letters(0x1 | 0x40 | 0x10 | 0x8, c);  // bits without a letter change nothing
  EXPECT_STREQ(c, "fuepI");
}

} // namespace
