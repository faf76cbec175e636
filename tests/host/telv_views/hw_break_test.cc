// Debug-register words: watchpoint alignment, listing, DBGDIDR and event decoding.
#include <gtest/gtest.h>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/hw_break.h"

namespace {

using namespace Hw_break;

TEST(Hw_break, watch_words_align_the_address_and_shift_the_bytes)
{
  struct Case { char access; Address addr; unsigned len; bool ok; Mword wvr, wcr; };
  Case const cases[] = {
    { 'w', 0x80001000, 4, true, 0x80001000, (2 << 3) | (0xf << 5) | 7 },
    { 'r', 0x80001002, 2, true, 0x80001000, (1 << 3) | (0xc << 5) | 7 },
    { 'a', 0x80001003, 1, true, 0x80001000, (3 << 3) | (0x8 << 5) | 7 },
    { 'w', 0x80001000, 8, true, 0x80001000, (2 << 3) | (0xff << 5) | 7 },
    { 'w', 0x80001006, 2, true, 0x80001004, (2 << 3) | (0xc << 5) | 7 },
    // Across a word, inside the doubleword: the doubleword's address.
    { 'w', 0x80001003, 2, true, 0x80001000, (2 << 3) | (0x18 << 5) | 7 },
    { 'w', 0x80001004, 8, false, 0, 0 },   // across the doubleword
    { 'w', 0x80001007, 2, false, 0, 0 },
    { 'w', 0x80001000, 9, false, 0, 0 }, { 'w', 0x80001000, 0, false, 0, 0 },
    { 'x', 0x80001000, 4, false, 0, 0 },
  };
  for (Case const &c : cases)
    {
      Watch w{};
      ASSERT_EQ(watch_words(c.access, c.addr, c.len, &w), c.ok) << std::hex << c.addr << " " << c.len;
      if (!c.ok)
        continue;
      EXPECT_EQ(w.wvr, c.wvr) << std::hex << c.addr;
      EXPECT_EQ(w.wcr, c.wcr) << std::hex << c.addr;
      // Every watched byte is covered, the bytes around are not.
      for (Address a = c.addr - 1; a <= c.addr + c.len; ++a)
        EXPECT_EQ(watch_covers(w.wvr, w.wcr, a), a >= c.addr && a < c.addr + c.len)
            << std::hex << c.addr << " byte " << a;
    }
}

std::string watch_line(Mword wvr, Mword wcr)
{
  char buf[120];
  String_buffer b(buf, sizeof(buf));
  watchpoint_line(b, 1, wvr, wcr);
  return buf;
}

TEST(Hw_break, listing_lines)
{
  char buf[120];
  String_buffer b(buf, sizeof(buf));
  breakpoint_line(b, 0, 0x80001000, Bcr_insn);
  breakpoint_line(b, 1, 0, 0x1e0);
  EXPECT_STREQ(buf, "B#0: addr=80001000 type=0 LBN=0 mask=0\nB#1: disabled\n");

  Watch w;
  watch_words('w', 0x1000, 2, &w);
  EXPECT_EQ(watch_line(w.wvr, w.wcr), "W#1: addr=00001000 type=wr bas=len:2 priv= WT=0 LBN=0 mask=0\n");
  watch_words('a', 0x1000, 8, &w);
  EXPECT_EQ(watch_line(w.wvr, w.wcr), "W#1: addr=00001000 type=all bas=11111111 priv= WT=0 LBN=0 mask=0\n");
  watch_words('r', 0x1002, 2, &w);
  EXPECT_EQ(watch_line(w.wvr, w.wcr), "W#1: addr=00001000 type=rd bas=00001100 priv= WT=0 LBN=0 mask=0\n");
  EXPECT_EQ(watch_line(0x1000, 0x1f << 16 | 1), "W#1: addr=00001000 type=? bas=len:0 priv= WT=1 LBN=15 mask=0\n");
  EXPECT_EQ(watch_line(0x1000, 6), "W#1: disabled\n");
}

TEST(Hw_break, didr)
{
  Didr d{ 0x35150015 };   // the emulated core: 4 watchpoints, 6 breakpoints, v7.1
  EXPECT_EQ(d.watchpoints(), 4u);
  EXPECT_EQ(d.breakpoints(), 6u);
  EXPECT_EQ(d.context_comparators(), 2u);
  EXPECT_STREQ(d.version_name(), "v7.1");
  char buf[120];
  String_buffer b(buf, sizeof(buf));
  info_line(b, 0, d);
  EXPECT_STREQ(buf, "pCPU0: Watchpoints=4 Breakpoints=6 Ctx_cmp=2 \"v7.1\" variant=1 rev=5\n");
  for (Mword v : { 0x0u, 0x60000u, 0xf0000u })
    EXPECT_FALSE(Didr{ v }.supported()) << std::hex << v;
  EXPECT_STREQ(Didr{ 0x10000 }.version_name(), "v6");
}

TEST(Hw_break, event_decoding)
{
  struct Case { unsigned moe; Mword psr, wfar, dfsr; bool value_ok; char const *reason; char kind; Address addr; };
  Mword const pc = 0x80000100, dfar = 0x80001002;
  Case const cases[] = {
    { 1, 0, 0, 0, false, "Break", 'b', pc },
    { 10, 0, pc + 8, 1 << 11, true, "Break on wr at 80001002 [1234]", 'w', dfar },
    // Thumb: the instruction is 4 back; another instruction than the saved pc.
    { 10, 0x20, pc, 0, false, "Break on rd at 80001002 from 800000fc", 'w', dfar },
    { 3, 0, 0, 0, false, "Unknown debug event 0x3", 0, 0 },
  };
  for (Case const &c : cases)
    {
      char buf[80];
      String_buffer b(buf, sizeof(buf));
      Event e = describe_event(b, c.moe, pc, c.psr, c.wfar, dfar, c.dfsr, c.value_ok, 0x1234);
      EXPECT_STREQ(buf, c.reason);
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.addr, c.addr);
    }
}

} // namespace
