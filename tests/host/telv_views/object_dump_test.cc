// The binary object dump: record layout, buffer bounds and the skip/total count.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/object_dump.h"

namespace {

using namespace Object_dump;

Unsigned64 u64(uint8_t const *r, unsigned off)
{
  Unsigned64 v = 0;
  for (unsigned i = 0; i < 8; ++i)
    v |= Unsigned64(r[off + i]) << (8 * i);
  return v;
}

TEST(Object_dump, buffer_bounds)
{
  Address const area = 0xb0000000;
  Mword const size = 0x2000;
  struct Case { Address addr; Mword len; bool ok; };
  Case const cases[] = {
    { area, 128, true }, { area + size - 64, 64, true }, { area + size - 64, 65, false },
    { area + 4, 128, false },                   // misaligned: the 64-bit stores would fault
    { area + 0x100, Mword(0) - 0x80, false },   // addr + size wraps
    { area - 8, 16, false }, { area + size, 0, true }, { area + size + 8, 0, false },
  };
  for (Case const &c : cases)
    EXPECT_EQ(buffer_ok(area, size, c.addr, c.len), c.ok) << std::hex << c.addr << " " << c.len;
}

TEST(Object_dump, records)
{
  uint8_t r[64];
  std::memset(r, 0xee, sizeof(r));
  object_record(r, Kind_task, 0xfffffffe, 0xf0123456, -3);
  EXPECT_EQ(u64(r, 0), (Unsigned64(0xfffffffe) << 5) | 2);
  EXPECT_EQ(u64(r, 8), 0xf0123456u);
  EXPECT_EQ(u64(r, 16), ~Unsigned64(2)) << "reference count sign-extended";
  EXPECT_EQ(r[24], 0xee) << "kind values are the caller's to fill";
  object_record(r, 0x25, 1, 0, 0);
  EXPECT_EQ(u64(r, 0) & 0x1f, 5u) << "the kind keeps to bits 0-4";

  std::memset(r, 0xee, sizeof(r));
  char const name[16] = "kalvo";
  mapping_record(r, Mapping{ No_owner, 0xf1000010, name, 0x1234, 0x7d, 0x18, 0xf2000000 });
  EXPECT_EQ(u64(r, 0), Unsigned64(0xffffffff) << 5);
  EXPECT_EQ(r[8], 0xee) << "address and count are not written";
  EXPECT_EQ(u64(r, 24), 0xf1000010u);
  EXPECT_EQ(std::memcmp(r + 32, name, 16), 0);
  EXPECT_EQ(u64(r, 48) & 0xffffffff, 0x1234u);
  EXPECT_EQ(r[52] | r[53] << 8, 0x7d);
  EXPECT_EQ(r[54] | r[55] << 8, 0x18);
  EXPECT_EQ(u64(r, 56), 0xf2000000u);
  std::memset(r, 0xee, sizeof(r));
  mapping_record(r, Mapping{ 7, 0, nullptr, 0, 0, 0, 0 });
  EXPECT_EQ(r[32], 0xee) << "no owner name: the bytes stay";
}

TEST(Object_dump, writer_skips_and_counts)
{
  struct Case { Mword capacity, skip, records, written, after_skip; };
  Case const cases[] = {
    { 2, 0, 5, 2, 5 },   // a 128-byte buffer: two records, all five counted
    { 2, 4, 5, 1, 1 }, { 2, 9, 5, 0, 0 }, { 0, 0, 3, 0, 3 }, { 8, 1, 3, 2, 2 },
  };
  for (Case const &c : cases)
    {
      std::vector<uint8_t> buf(64 * c.capacity + 64, 0);
      Writer w(buf.data(), c.capacity, c.skip);
      std::vector<uint8_t *> slots;
      for (Mword i = 0; i < c.records; ++i)
        if (uint8_t *s = w.next())
          slots.push_back(s);
      EXPECT_EQ(w.written(), c.written);
      EXPECT_EQ(slots.size(), c.written);
      EXPECT_EQ(w.after_skip(), c.after_skip);
      for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], buf.data() + 64 * i);
    }
}

TEST(Object_dump, thread_values)
{
  uint8_t r[64];
  std::memset(r, 0xee, sizeof(r));
  thread_values(r, Thread_values{ false, true, true, false, 2, 3, -1 });
  EXPECT_EQ(r[24], 0);
  EXPECT_EQ(r[25], 1);
  EXPECT_EQ(r[26], 1);
  EXPECT_EQ(r[27], 0);
  EXPECT_EQ(u64(r, 24) >> 32, 2u);                 // home CPU at 28
  EXPECT_EQ(u64(r, 32) & 0xffffffff, 3u);          // current CPU at 32
  EXPECT_EQ(u64(r, 32) >> 32, 0xeeeeeeeeu);        // 36-39 left as they were
  EXPECT_EQ(u64(r, 40), ~Unsigned64(0));           // sign-extended count

}

TEST(Object_dump, mapping_line_text)
{
  char buf[160];
  String_buffer b(buf, sizeof(buf));
  char const name[16] = { 'k', 'a', 'l', 'v', 'o' };
  mapping_line(b, Mapping{ 6, 0xf0412010, name, 0x201, 0xf, 0x8, 0xf0400000 });
  EXPECT_STREQ(buf, "f0412010[C:201]: space=D:6(kalvo) rights=f flags=8 obj=0xf0400000");
  char const full[16] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p' };
  String_buffer c(buf, sizeof(buf));
  mapping_line(c, Mapping{ 6, 0xf0412010, full, 1, 5, 0, 0xf0400000 });
  EXPECT_NE(std::string(buf).find("space=D:6(abcdefghijklmnop) rights=5"), std::string::npos) << buf;
  String_buffer d(buf, sizeof(buf));
  mapping_line(d, Mapping{ No_owner, 0xf0412010, nullptr, 1, 5, 0, 0xf0400000 });
  EXPECT_NE(std::string(buf).find("space=D:ffffffff rights=5"), std::string::npos) << buf;
}

} // namespace
