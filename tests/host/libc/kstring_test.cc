// The kernel's string and memory functions, compiled here under names of their own
// because the host's C library owns the real ones. The word paths are checked against
// a byte-at-a-time model over every alignment of both ends.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

#define memcpy kstring_memcpy
#define memmove kstring_memmove
#define memset kstring_memset
#define memcmp kstring_memcmp
#define strlen kstring_strlen
#define strnlen kstring_strnlen
#define strcmp kstring_strcmp
#define strncmp kstring_strncmp
#define strchr kstring_strchr
#define strcpy kstring_strcpy
#define strncpy kstring_strncpy
#include "platform/libc/kstring.cc"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp
#undef strlen
#undef strnlen
#undef strcmp
#undef strncmp
#undef strchr
#undef strcpy
#undef strncpy

namespace {

enum { Arena = 96, Max_len = 40, Max_offset = 8 };

// A word-aligned arena of distinct bytes.
struct alignas(8) Arena_bytes
{
  unsigned char b[Arena];
  Arena_bytes() { for (int i = 0; i < Arena; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1); }
};

// memmove by the definition: through a temporary copy.
void model_move(unsigned char *base, int dst, int src, int n)
{
  std::vector<unsigned char> tmp(base + src, base + src + n);
  for (int i = 0; i < n; ++i)
    base[dst + i] = tmp[i];
}

TEST(Kstring, MemmoveMatchesModelForEveryOverlapAndAlignment)
{
  for (int src = 0; src < Max_offset + 8; ++src)
    for (int dst = 0; dst < Max_offset + 8; ++dst)
      for (int n = 0; n <= Max_len; ++n)
        {
          Arena_bytes got, want;
          void *r = kstring_memmove(got.b + dst, got.b + src, n);
          model_move(want.b, dst, src, n);
          ASSERT_EQ(r, got.b + dst);
          ASSERT_EQ(0, ::memcmp(got.b, want.b, Arena))
              << "dst " << dst << " src " << src << " n " << n;
        }
}

TEST(Kstring, MemcpyCopiesExactlyTheRangeAtEveryAlignment)
{
  for (int src = 0; src < Max_offset; ++src)
    for (int dst = 0; dst < Max_offset; ++dst)
      for (int n = 0; n <= Max_len; ++n)
        {
          Arena_bytes from, got, want;
          ::memset(got.b, 0xee, Arena);
          ::memset(want.b, 0xee, Arena);
          ::memcpy(want.b + dst, from.b + src, n);
          void *r = kstring_memcpy(got.b + dst, from.b + src, n);
          ASSERT_EQ(r, got.b + dst);
          ASSERT_EQ(0, ::memcmp(got.b, want.b, Arena))
              << "dst " << dst << " src " << src << " n " << n;
        }
}

TEST(Kstring, MemsetFillsExactlyTheRangeWithTheLowByte)
{
  for (int dst = 0; dst < Max_offset; ++dst)
    for (int n = 0; n <= Max_len; ++n)
      {
        Arena_bytes got, want;
        ::memset(want.b + dst, 0xab, n);
        void *r = kstring_memset(got.b + dst, 0x12ab, n);
        ASSERT_EQ(r, got.b + dst);
        ASSERT_EQ(0, ::memcmp(got.b, want.b, Arena)) << "dst " << dst << " n " << n;
      }
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(Kstring, ComparisonsTreatBytesAsUnsigned)
{
  EXPECT_EQ(kstring_memcmp("abc", "abd", 3), -1);
  EXPECT_EQ(kstring_memcmp("abd", "abc", 3), 1);
  EXPECT_EQ(kstring_memcmp("abc", "abd", 2), 0);
  EXPECT_EQ(kstring_memcmp("x", "y", 0), 0);
  EXPECT_EQ(kstring_memcmp("\x80", "\x7f", 1), 1);
  EXPECT_EQ(sign(kstring_strcmp("\xff", "a")), 1);
  EXPECT_EQ(kstring_strcmp("abc", "abc"), 0);
  EXPECT_EQ(sign(kstring_strcmp("ab", "abc")), -1);
  EXPECT_EQ(sign(kstring_strcmp("abc", "ab")), 1);
  EXPECT_EQ(kstring_strcmp("", ""), 0);
  EXPECT_EQ(kstring_strncmp("abcX", "abcY", 3), 0);
  EXPECT_EQ(sign(kstring_strncmp("abcX", "abcY", 4)), -1);
  EXPECT_EQ(kstring_strncmp("ab", "ab", 10), 0);   // stops at the terminator
  EXPECT_EQ(kstring_strncmp("a", "b", 0), 0);
  EXPECT_EQ(sign(kstring_strncmp("\x90", "\x10", 1)), 1);
}

TEST(Kstring, LengthsAndSearch)
{
  EXPECT_EQ(kstring_strlen(""), 0u);
  EXPECT_EQ(kstring_strlen("kernel"), 6u);
  char unterminated[4] = { 'a', 'b', 'c', 'd' };
  EXPECT_EQ(kstring_strnlen(unterminated, sizeof(unterminated)), 4u);
  EXPECT_EQ(kstring_strnlen("ab", 10), 2u);
  EXPECT_EQ(kstring_strnlen("ab", 0), 0u);

  char const *s = "a=b=c";
  EXPECT_EQ(kstring_strchr(s, '='), s + 1);
  EXPECT_EQ(kstring_strchr(s, 'c'), s + 4);
  EXPECT_EQ(kstring_strchr(s, 'z'), nullptr);
  EXPECT_EQ(kstring_strchr(s, '\0'), s + 5);
  EXPECT_EQ(kstring_strchr(s, 0x100 + '='), s + 1);   // converted to char, as C says
}

TEST(Kstring, Copies)
{
  char buf[8];
  ::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(kstring_strcpy(buf, "abc"), buf);
  EXPECT_EQ(std::string(buf, 5), std::string("abc\0#", 5));

  ::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(kstring_strncpy(buf, "ab", 6), buf);
  EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0\0##", 8)) << "pads to n with NULs";

  ::memset(buf, '#', sizeof(buf));
  kstring_strncpy(buf, "abcdef", 4);
  EXPECT_EQ(std::string(buf, 5), "abcd#") << "no terminator when the source is long";
}

} // namespace
