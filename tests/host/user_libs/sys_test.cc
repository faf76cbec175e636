// Kernel-call bindings, exceptions and printers: the reply rule, the error texts,
// sleeping, the factory-create builder, the exception classes, number output and the
// debug printers.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "fake_kernel.h"
#include "sys/dbg.h"
#include "sys/exceptions.h"
#include "sys/std_streams.h"
#include "sys/sys.h"

namespace {

class User_sys : public ::testing::Test
{
protected:
  void SetUp() override { Fake_kernel::reset(); }
};

TEST_F(User_sys, ReplyRule)
{
  struct Case
  {
    qb_umword_t tag;
    unsigned error_code;
    int want;
  } const cases[] = {
    { 0x00000000, 0, 0 },
    { 0x00050002, 0, 5 },                  // a positive label, words
    { 0xfffe0000, 0, -2 },                 // a negative label
    { 0xffea0800, 0, -22 },                // the label first, before the item count
    { 0x00000800, 0, -1001 },              // 32 or more items claimed
    { 0x00000fc0, 0, -1001 },
    { 0x000007c0, 0, 0 },                  // 31 items
    { 0x00008000, 3, -2003 },              // IPC error: the low 5 bits of the error word
    { 0xfffe8000, 0x24, -2004 },           // the error flag wins over the label
  };
  for (Case const &c : cases)
    {
      Fake_kernel::utcb.error = c.error_code;
      EXPECT_EQ(qb_reply_result(qb_msg_tag_from_raw(c.tag), &Fake_kernel::utcb), c.want) << std::hex << c.tag;
    }
}

TEST_F(User_sys, ErrorTextsByRange)
{
  struct Case
  {
    int err;
    char const *text;     // null: no text
  } const cases[] = {
    { 0, "OK" },
    { -2, "No such object found" },
    { -39, "Invalid protocol" },
    { -99, "Address not available" },
    { -3, nullptr },
    { -98, nullptr },
    { -1000, "Do not reply" },
    { -1003, "Message is missing (an) argument(s)" },
    { -2000, "OK" },
    { -2004, "Void capability invoked" },
    { -2017, "Map operation failed (receive phase)" },
    { -2001, nullptr },
    { -2005, nullptr },
    { -2030, nullptr },
    { 1, "bad, unknown runtime error" },
    { -100, "bad, unknown runtime error" },
    { -999, "bad, unknown runtime error" },
    { -1004, "bad, unknown runtime error" },
    { -1999, "bad, unknown runtime error" },
    { -2031, "bad, unknown runtime error" },
  };
  for (Case const &c : cases)
    {
      char const *t = qb_error_text(c.err);
      if (c.text)
        EXPECT_STREQ(t, c.text) << c.err;
      else
        EXPECT_EQ(t, nullptr) << c.err;
    }
  // Exactly 38 numbers have a text of their own.
  unsigned n = 0;
  for (int e = 1; e >= -2100; --e)
    if (qb_error_text(e) && std::strcmp(qb_error_text(e), "bad, unknown runtime error"))
      ++n;
  EXPECT_EQ(n, 38u);
}

TEST_F(User_sys, SleepWaitsOnItselfWithTheEncodedTimeout)
{
  // The receive timeout is the normal end of a sleep: nothing printed.
  Fake_kernel::answer = [](auto const &, qb_utcb_t *u) {
    u->error = QB_IPC_RETIMEOUT;
    return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
  };
  qb_sleep(2000);
  qb_usleep(0);
  EXPECT_THROW(qb_usleep(1ull << 41), Fake_kernel::Stopped);   // no time limit
  ASSERT_EQ(Fake_kernel::calls.size(), 3u);
  EXPECT_EQ(Fake_kernel::calls[0].sel, 0xfffff802u);
  EXPECT_EQ(Fake_kernel::calls[0].to.raw, (11u << 10) | 976u);   // 2 s: m 976, e 11
  EXPECT_EQ(Fake_kernel::calls[1].to.raw, 0x400u);
  EXPECT_EQ(Fake_kernel::calls[2].to.raw, 0u);
}

TEST_F(User_sys, SleepReportsAnyOtherResult)
{
  Fake_kernel::answer = [](auto const &c, qb_utcb_t *u) {
    u->error = 0x24;
    return qb_msg_tag_from_raw(c.sel == 0xfffff802u ? QB_MSG_TAG_ERROR : 0);
  };
  testing::internal::CaptureStdout();
  qb_sleep(1);
  std::string const out = testing::internal::GetCapturedStdout();
  // Programs without a C library print through the log; this build does the same.
  EXPECT_EQ(out + Fake_kernel::log_text(), "qb_sleep(): IPC error 04\n");
}

TEST_F(User_sys, FactoryCreateBuildsTypedArgumentsAndSendsOnce)
{
  {
    Qb::Factory_create_msg m(0x2000, 0x41000, 0);
    EXPECT_TRUE(m.put(0x1234u));
    EXPECT_TRUE(m.put_signed(-5));
    EXPECT_TRUE(m.put("ab"));
    EXPECT_TRUE(m.put_item(0x3000, 7));
    EXPECT_FALSE(m.put(1u));                 // no arguments after an item
    EXPECT_EQ(m.send(), 0);
  }
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  auto const &c = Fake_kernel::calls[0];
  EXPECT_EQ(c.sel, 0x2003u);
  EXPECT_EQ(c.proto(), -15);
  EXPECT_EQ(c.br0, 0x4100au);
  EXPECT_EQ(c.mr, (std::vector<qb_umword_t>{ 0, 0x40001, 0x1234, 0x40081, 0xfffffffb, 0x30002, 0x6261,
                                             0x8, 0x3037 }));
  EXPECT_EQ(qb_msg_tag_words(c.tag), 7u);
  EXPECT_EQ(qb_msg_tag_items(c.tag), 1u);
}

TEST_F(User_sys, FactoryCreateStillPendingIsSentOnceOnTheWayOut)
{
  try
    {
      Qb::Factory_create_msg m(0x2000, 0x41000, -20);
      m.put(7u);
      throw 1;
    }
  catch (int)
    {
    }
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  EXPECT_EQ(Fake_kernel::calls[0].mr, (std::vector<qb_umword_t>{ 0xffffffec, 0x40001, 7 }));
}

TEST_F(User_sys, ThrowErrorPicksTheClassAndKeeps79Characters)
{
  struct Case
  {
    long err;
    char const *cls;
  } const cases[] = {
    { -2, "not found" }, { -12, "out of memory" }, { -17, "exists" }, { -34, "bounds" },
    { -11, "runtime" }, { 0, "runtime" }, { 5, "runtime" },
  };
  for (Case const &c : cases)
    {
      std::string got;
      try
        {
          Qb::throw_error(c.err, "what");
        }
      catch (Qb::Element_not_found const &) { got = "not found"; }
      catch (Qb::Out_of_memory const &) { got = "out of memory"; }
      catch (Qb::Element_already_exists const &) { got = "exists"; }
      catch (Qb::Bounds_error const &) { got = "bounds"; }
      catch (Qb::Runtime_error const &e)
        {
          got = "runtime";
          EXPECT_EQ(e.err_no(), c.err);
          EXPECT_STREQ(e.extra_str(), "what");
        }
      EXPECT_EQ(got, c.cls) << c.err;
    }

  std::string const longer(100, 'x');
  Qb::Runtime_error const e(-22, longer.c_str());
  EXPECT_EQ(std::string(e.extra_str()), std::string(79, 'x'));
  EXPECT_STREQ(Qb::Runtime_error(-22, nullptr).extra_str(), "");
  EXPECT_STREQ(Qb::Runtime_error(0).str(), "OK");
  EXPECT_EQ(Qb::Runtime_error(-3).str(), nullptr);
  // Caught by the base with the subclass's number.
  try
    {
      Qb::throw_error(-12);
    }
  catch (Qb::Runtime_error const &r)
    {
      EXPECT_EQ(r.err_no(), -12);
      EXPECT_STREQ(r.str(), "Insufficient memory");
    }
}

TEST_F(User_sys, PutNumber)
{
  struct Case
  {
    unsigned long long v;
    unsigned base, width;
    char fill;
    char const *want;
  } const cases[] = {
    { 0, 10, 0, ' ', "0" },
    { 255, 16, 4, '0', "00ff" },
    { 0x345, 16, 2, ' ', "45" },
    { 0x345, 16, 3, ' ', "345" },
    { 7, 2, 5, '.', "..111" },
    { 42, 10, 40, '-', "----------------------------42" },      // width cut to 30
    { ~0ull, 2, 0, ' ', "111111111111111111111111111111" },    // at most 30 digits
    { ~0ull, 10, 0, ' ', "18446744073709551615" },
  };
  for (Case const &c : cases)
    {
      Capture out;
      Qb::Basic_ostream::put_number(&out, c.v, c.base, c.width, c.fill);
      EXPECT_EQ(out.text, c.want) << c.v << " base " << c.base << " width " << c.width;
    }
}

struct Failing_file
{
  FILE *f = nullptr;
  ~Failing_file() { if (f) fclose(f); }
};

TEST_F(User_sys, StdioBackendStopsAtAWriteThatTakesNothing)
{
  // A stream opened for reading only takes no bytes: the write must give up.
  Failing_file ro;
  ro.f = fopen("/dev/null", "r");
  ASSERT_NE(ro.f, nullptr);
  Qb::Stdio_backend b(ro.f);
  b.write("text", 4);

  char buf[16] = {};
  FILE *m = fmemopen(buf, sizeof(buf), "w");
  Qb::Stdio_backend mb(m);
  mb.write("hello", 5);
  fclose(m);
  EXPECT_STREQ(buf, "hello");
}

TEST_F(User_sys, StreamsAreMadeOnceAndPrintNullAsText)
{
  Qb::init_iostreams();
  Qb::init_iostreams();
  testing::internal::CaptureStdout();
  Qb::std_out << static_cast<char const *>(nullptr) << "|" << 12;
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(NULL)|12");
}

TEST_F(User_sys, DebugPrinterPrefixOnlyWhenTheLevelMeetsItsMask)
{
  Qb::Dbg const ldr(Qb::Dbg::Loader, "Tesk", "ldr");
  Qb::Dbg const plain(Qb::Dbg::Warn, "Cap_alloc");
  Qb::Err const err(Qb::Err::Normal, "Tesk");
  Qb::Err const fatal(Qb::Err::Fatal, "Tesk");
  qb_debug_level = Qb::Dbg::Loader;
  testing::internal::CaptureStdout();
  ldr.printf("a %d\n", 1);
  plain.printf("b\n");
  err.printf("c\n");
  fatal.printf("d\n");
  qb_debug_level = Qb::Dbg::Warn;
  plain.printf("e\n");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Tesk[ldr]: a 1\nb\nTesk: ERROR: c\nTesk: FATAL: d\nCap_alloc: e\n");
  qb_debug_level = 0;
}

} // namespace
