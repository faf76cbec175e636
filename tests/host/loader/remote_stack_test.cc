// The launch's stack window: pages made present before they are written, addresses
// translated into the new task's, and pushes that would leave the window refused.
#include <gtest/gtest.h>
#include "loader/remote_stack.h"
#include "sys/exceptions.h"
#include <cstring>
#include <vector>

namespace {

struct Recording_backing : Ldr::Stack_backing
{
  std::vector<std::pair<qb_umword_t, qb_umword_t>> allocs;
  long fail_with = 0;
  void *released = nullptr;

  long allocate(qb_umword_t offset, qb_umword_t size) override
  {
    allocs.push_back({ offset, size });
    return fail_with;
  }
  void release(void *window) override { released = window; }
};

TEST(Remote_stack, MakesPagesPresentFromTheNewPageToTheOldPointersPage)
{
  Recording_backing b;
  std::vector<char> window(0x3000);
  {
    Ldr::Remote_stack s(b, window.data(), 0x3000, 0x80100000);
    s.push_string("rom/hello");
    EXPECT_EQ(s.target_addr(s.sp()), 0x80100000u - 10);
    EXPECT_STREQ(window.data() + 0x3000 - 10, "rom/hello");
    s.push_word(0x11223344);                 // same page: nothing more to allocate
    std::vector<char> big(0x1800, 'x');
    s.push(big.data(), qb_umword_t(big.size()));
    s.align(8);
    EXPECT_EQ((s.target_addr(s.sp()) & 7), 0u);
    using P = std::pair<qb_umword_t, qb_umword_t>;
    EXPECT_EQ(b.allocs, (std::vector<P>{ { 0x2000, 0x1000 }, { 0x1000, 0x2000 } }));
  }
  EXPECT_EQ(b.released, window.data());
}

TEST(Remote_stack, RefusesAPushBelowTheWindowAndAFailedAllocate)
{
  Recording_backing b;
  std::vector<char> window(0x2000 + 16, 0);
  Ldr::Remote_stack s(b, window.data() + 16, 0x2000, 0x80002000);
  std::vector<char> big(0x2000 - 8, 'a');
  s.push(big.data(), qb_umword_t(big.size()));
  char *const sp = s.sp();
  try
    {
      s.push("0123456789abcdef", 16);        // 8 bytes would land below the window
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -12);
    }
  EXPECT_EQ(s.sp(), sp);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(window[i], 0) << i;            // nothing written in front of the window

  Recording_backing refusing;
  refusing.fail_with = -12;
  std::vector<char> w2(0x1000);
  Ldr::Remote_stack s2(refusing, w2.data(), 0x1000, 0x80001000);
  EXPECT_THROW(s2.push_word(1), Qb::Out_of_memory);
  EXPECT_EQ(s2.sp(), w2.data() + 0x1000);
}

} // namespace
