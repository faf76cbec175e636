// The kernel formatter against a table of expected texts. Where C's printf defines the
// same output, the host C library's snprintf is a second witness, so a wrong expectation
// in the table cannot hide a wrong formatter.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "platform/libc/kformat.h"

namespace {

struct Formatted
{
  std::string text;
  int length;
};

Formatted vformat(char const *fmt, va_list args)
{
  char buf[1024];
  int n = kvsnprintf(buf, sizeof(buf), fmt, args);
  return { buf, n };
}

__attribute__((format(printf, 1, 2)))
Formatted fmt(char const *f, ...)
{
  va_list args;
  va_start(args, f);
  Formatted r = vformat(f, args);
  va_end(args);
  return r;
}

// The same, for the deliberately malformed formats the compiler would warn about.
Formatted fmt_unchecked(char const *f, ...)
{
  va_list args;
  va_start(args, f);
  Formatted r = vformat(f, args);
  va_end(args);
  return r;
}

__attribute__((format(printf, 1, 2)))
std::string host(char const *f, ...)
{
  char buf[512];
  va_list args;
  va_start(args, f);
  vsnprintf(buf, sizeof(buf), f, args);
  va_end(args);
  return buf;
}

struct Case
{
  char const *format;
  char const *expected;
  Formatted got;
  std::string c_library;   // empty: C defines no output, or ours deliberately differs
};

#define C_CASE(expected, f, ...) Case{ f, expected, fmt(f, __VA_ARGS__), host(f, __VA_ARGS__) }
#define OWN_CASE(expected, f, ...) Case{ f, expected, fmt_unchecked(f, __VA_ARGS__), "" }

void check(std::vector<Case> const &cases)
{
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "format \"" << c.format << "\"");
      EXPECT_EQ(c.got.text, c.expected);
      EXPECT_EQ(c.got.length, static_cast<int>(strlen(c.expected)));
      if (!c.c_library.empty())
        {
          EXPECT_EQ(c.c_library, c.expected) << "the table disagrees with C";
        }
    }
}

TEST(Kformat, SignedIntegers)
{
  check({
    C_CASE("0", "%d", 0),
    C_CASE("-1", "%i", -1),
    C_CASE("2147483647", "%d", INT32_MAX),
    C_CASE("-2147483648", "%d", INT32_MIN),
    C_CASE("9223372036854775807", "%lld", INT64_MAX),
    C_CASE("-9223372036854775808", "%lld", INT64_MIN),
    C_CASE("-9223372036854775808", "%jd", INTMAX_MIN),
    C_CASE("-0042", "%05d", -42),
    C_CASE("  -42", "%5d", -42),
    C_CASE("-42  |", "%-5d|", -42),
    C_CASE("+42", "%+d", 42),
    C_CASE(" 42", "% d", 42),
    C_CASE("+0042", "%+05d", 42),
    C_CASE("  -0042", "%7.4d", -42),
    C_CASE("", "%.0d", 0),
    C_CASE("   ", "%3.0d", 0),
    C_CASE("-1", "%hhd", 255),
    C_CASE("-32768", "%hd", 0x18000),
    C_CASE("-5", "%ld", -5L),
    C_CASE("-7", "%zd", static_cast<ssize_t>(-7)),
    C_CASE("-9", "%td", static_cast<ptrdiff_t>(-9)),
  });
}

// Flags that C defines to cancel each other; the compiler warns that they do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(Kformat, FlagsThatOverrideOthers)
{
  check({
    C_CASE("-42  |", "%-05d|", -42),        // '-' wins over '0'
    C_CASE("+42", "%+ d", 42),              // '+' wins over ' '
    C_CASE("   042", "%06.3d", 42),         // a precision turns off zero fill
    C_CASE("  0ff", "%05.3x", 255u),
    C_CASE("4294967295", "%+ u", 0xffffffffu),   // sign flags do nothing unsigned
  });
}
#pragma GCC diagnostic pop

TEST(Kformat, UnsignedIntegers)
{
  check({
    C_CASE("4294967295", "%u", 0xffffffffu),
    C_CASE("18446744073709551615", "%llu", UINT64_MAX),
    C_CASE("18446744073709551615", "%ju", UINTMAX_MAX),
    C_CASE("4294967296", "%llu", 1ull << 32),     // just past the one-word path
    C_CASE("ffffffffffffffff", "%llx", UINT64_MAX),
    C_CASE("FFFFFFFFFFFFFFFF", "%llX", UINT64_MAX),
    C_CASE("1777777777777777777777", "%llo", UINT64_MAX),
    C_CASE("00000000deadbeef", "%016llx", 0xdeadbeefull),
    C_CASE("0000001234567890", "%016llx", 0x1234567890ull),
    C_CASE("0000abcd", "%08lx", 0xabcdUL),
    C_CASE("0a", "%02x", 10u),
    C_CASE("123", "%02x", 0x123u),                // width is a minimum
    C_CASE("0xff", "%#x", 255u),
    C_CASE("0XFF", "%#X", 255u),
    C_CASE("0", "%#x", 0u),                       // no prefix for zero
    C_CASE("0x00ff", "%#06x", 255u),
    C_CASE("  0x00ff", "%#8.4x", 255u),
    C_CASE("017", "%#o", 15u),
    C_CASE("0", "%#.0o", 0u),
    C_CASE("017", "%#3o", 15u),
    C_CASE("0017", "%#.4o", 15u),
    C_CASE("17", "%o", 15u),
    C_CASE("255", "%hhu", 0x1ffu),
    C_CASE("65535", "%hu", 0xffffffffu),
    C_CASE("42", "%zu", static_cast<size_t>(42)),
    C_CASE("ff", "%hhx", 0x3ffu),
  });
}

TEST(Kformat, CharactersStringsAndPercent)
{
  check({
    C_CASE("A", "%c", 'A'),
    C_CASE("  A|A  |", "%3c|%-3c|", 'A', 'A'),
    C_CASE("hello", "%s", "hello"),
    C_CASE("hell", "%.4s", "hello"),
    C_CASE("hi", "%.4s", "hi"),
    C_CASE("", "%.0s", "hello"),
    C_CASE("   hi", "%5s", "hi"),
    C_CASE("hi   |", "%-5s|", "hi"),
    C_CASE("   he", "%5.2s", "hello"),
    C_CASE("  hi", "%*s", 4, "hi"),
    C_CASE("hi  |", "%*s|", -4, "hi"),           // negative '*' width: left-justified
    C_CASE("hel", "%.*s", 3, "hello"),
    C_CASE("hello", "%.*s", -1, "hello"),        // negative '*' precision: none
    C_CASE("[   hel]", "[%*.*s]", 6, 3, "hello"),
    C_CASE("  -07|x", "%*.*d|%s", 5, 2, -7, "x"),  // '*' arguments taken in order
    C_CASE("100%", "%d%%", 100),
    C_CASE("a%b", "a%%b%s", ""),
  });
}

TEST(Kformat, PointersAndNullStrings)
{
  check({
    OWN_CASE("0x00000000", "%p", static_cast<void *>(nullptr)),
    OWN_CASE("0x0badf00d", "%p", reinterpret_cast<void *>(0xbadf00d)),
    OWN_CASE("0xffffffff", "%p", reinterpret_cast<void *>(0xffffffffu)),
    OWN_CASE("  0x00001000|", "%12p|", reinterpret_cast<void *>(0x1000)),
    OWN_CASE("0x00001000  |", "%-12p|", reinterpret_cast<void *>(0x1000)),
    OWN_CASE("0x00001000", "%4p", reinterpret_cast<void *>(0x1000)),
    OWN_CASE("(null)", "%s", static_cast<char const *>(nullptr)),
    OWN_CASE("(nu", "%.3s", static_cast<char const *>(nullptr)),
  });
}

// Typing mistakes in a kernel format string show in the output instead of consuming
// arguments or writing memory.
TEST(Kformat, UnknownConversionsPrintAsWritten)
{
  int target = 1234;
  EXPECT_EQ(fmt_unchecked("a%yb%d", 7).text, "a%yb7");
  EXPECT_EQ(fmt_unchecked("x%n|", &target).text, "x%n|");
  EXPECT_EQ(target, 1234);
  EXPECT_EQ(fmt_unchecked("end%").text, "end%");
  EXPECT_EQ(fmt_unchecked("end%-05").text, "end%-05");
  EXPECT_EQ(fmt_unchecked("%5.2q").text, "%5.2q");
}

// A field far wider than any internal buffer is produced as padding.
TEST(Kformat, LongFieldsArePadding)
{
  Formatted r = fmt("%300d|%.300d", -1, 7);
  ASSERT_EQ(r.length, 300 + 1 + 300);
  EXPECT_EQ(r.text, std::string(298, ' ') + "-1|" + std::string(299, '0') + "7");
}

struct Snprintf_case
{
  size_t size;
  char const *expected;
};

TEST(Kformat, SnprintfTruncatesTerminatesAndReturnsFullLength)
{
  for (Snprintf_case c : { Snprintf_case{ 1, "" }, { 2, "h" }, { 5, "hell" },
                           { 11, "hello worl" }, { 12, "hello world" }, { 40, "hello world" } })
    {
      SCOPED_TRACE(testing::Message() << "size " << c.size);
      char buf[48];
      memset(buf, '#', sizeof(buf));
      EXPECT_EQ(ksnprintf(buf, c.size, "hello %s", "world"), 11);
      EXPECT_STREQ(buf, c.expected);
      size_t used = strlen(c.expected) + 1;
      for (size_t i = used; i < sizeof(buf); ++i)
        ASSERT_EQ(buf[i], '#') << "written past the terminator at " << i;
    }
}

TEST(Kformat, SnprintfOfSizeZeroTouchesNothing)
{
  char guard = '#';
  EXPECT_EQ(ksnprintf(&guard, 0, "%016llx", 1ull), 16);
  EXPECT_EQ(guard, '#');
  EXPECT_EQ(ksnprintf(nullptr, 0, "%s=%d", "abc", -12), 7);
}

TEST(Kformat, TruncationInsidePaddingAndNumbers)
{
  char buf[6];
  EXPECT_EQ(ksnprintf(buf, sizeof(buf), "%-8d|", 12), 9);
  EXPECT_STREQ(buf, "12   ");
  EXPECT_EQ(ksnprintf(buf, sizeof(buf), "%lld", INT64_MIN), 20);
  EXPECT_STREQ(buf, "-9223");
}

// A sink that records what it is given, as the console path uses kvformat.
struct Recording_sink final : Format_sink
{
  std::string text;
  unsigned calls = 0;
  void put(char const *s, size_t len) override { text.append(s, len); ++calls; }
};

int record(Recording_sink &sink, char const *f, ...)
{
  va_list args;
  va_start(args, f);
  int n = kvformat(sink, f, args);
  va_end(args);
  return n;
}

TEST(Kformat, SinkReceivesEveryCharacterAndNoEmptyPieces)
{
  Recording_sink sink;
  int n = record(sink, "%s:%40d:%.0d:%s", "id", 5, 0, "");
  std::string expected = "id:" + std::string(39, ' ') + "5::";
  EXPECT_EQ(sink.text, expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));

  Recording_sink empty;
  EXPECT_EQ(record(empty, "%s%.0s", "", "x"), 0);
  EXPECT_EQ(empty.calls, 0u);
}

} // namespace
