// The debugger's regular expressions: what they match, what does not compile, and
// patterns that would explode in a plain backtracking matcher.
#include <gtest/gtest.h>
#include <string>
#include "debugger/telv_regex.h"

namespace {

TEST(Telv_regex, matches)
{
  struct Case { char const *re, *subject; bool match; unsigned begin, end; } const cases[] = {
    { "^K", "Kobj", true, 0, 1 }, { "^K", "aK", false, 0, 0 },
    { "x{2,3}", "x", false, 0, 0 }, { "x{2,3}", "xx", true, 0, 2 }, { "x{2,3}", "axxxx", true, 1, 4 },
    { "x{2}", "xxx", true, 0, 2 }, { "x{2,}", "xxxxx", true, 0, 5 },
    { "cat|dog", "hotdog", true, 3, 6 }, { "a(b|c)+d", "xabcbd", true, 1, 6 },
    { "[a-c]+", "zzbcaz", true, 2, 5 }, { "[^a-c]", "abcd", true, 3, 4 },
    { "\\<ab", "cab ab", true, 4, 6 }, { "ab\\>", "abc ab", true, 4, 6 },
    { "b$", "ab\ncd", true, 1, 2 }, { "d$", "ab\ncd", true, 4, 5 },
    { "a.c", "abc", true, 0, 3 }, { "a\\.c", "abc", false, 0, 0 }, { "colou?r", "color", true, 0, 5 },
    { "()", "x", true, 0, 0 }, { "a*", "", true, 0, 0 },
    { "calibration", "Timer calibration done.", true, 6, 17 },
  };
  for (Case const &c : cases)
    {
      Telv_regex r;
      ASSERT_TRUE(r.start(c.re)) << c.re;
      unsigned b = 99, e = 99;
      EXPECT_EQ(r.find(c.subject, &b, &e), c.match) << c.re << " on " << c.subject;
      if (c.match)
        {
          EXPECT_EQ(b, c.begin) << c.re;
          EXPECT_EQ(e, c.end) << c.re;
        }
    }
  Telv_regex r;
  ASSERT_TRUE(r.start("IPC", Telv_regex::Icase));
  EXPECT_TRUE(r.find("an ipc call"));
  EXPECT_TRUE(r.start(""));                     // no expression: no filter
  EXPECT_FALSE(r.compiled());
}

TEST(Telv_regex, refusals)
{
  for (char const *re : { "a{", "[a-", "a{x}", "(ab", "ab)", "*a", "a{3,2}", "a{256}", "a\\", "[abc" })
    {
      Telv_regex r;
      EXPECT_FALSE(r.start(re)) << re;
      EXPECT_FALSE(r.find("aaa")) << re;
    }
}

TEST(Telv_regex, nested_repetitions_finish_within_the_budget)
{
  std::string subject(256, 'a');
  subject += 'b';
  for (char const *re : { "((a*)*)*c", "(a|aa)*c", "(a*)*(a*)*(a*)*c", "((a*)*)*" })
    {
      Telv_regex r;
      ASSERT_TRUE(r.start(re)) << re;
      bool want = std::string(re).back() != 'c';
      EXPECT_EQ(r.find(subject.c_str()), want) << re;
      EXPECT_FALSE(r.exhausted()) << re;
    }
  // A subject longer than the budget fails cleanly.
  Telv_regex r;
  ASSERT_TRUE(r.start("b"));
  std::string huge(5000, 'a');
  EXPECT_FALSE(r.find(huge.c_str()));
  EXPECT_TRUE(r.exhausted());
}

} // namespace
