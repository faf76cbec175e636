// The descriptor encodings against the hardware's second-stage format.
#include <gtest/gtest.h>
#include "objects/mem/mem_space_desc.h"

using namespace Ptab;
typedef Page_attribs A;

// Low word attribute bits (without address and descriptor type) for every memory
// type and access combination the rights can ask for.
TEST(Mem_space_desc, attribute_bits_per_type_and_access)
{
  struct Case { uint8_t type; uint8_t rights; Desc bits; } const cases[] = {
    { A::Cached, 0, 0x33c },   { A::Cached, A::W, 0x3bc },
    { A::Cached, A::R, 0x37c }, { A::Cached, A::R | A::W, 0x3fc },
    { A::Buffered, 0, 0x314 },  { A::Buffered, A::W, 0x394 },
    { A::Buffered, A::R, 0x354 }, { A::Buffered, A::R | A::W, 0x3d4 },
    { A::Uncached, 0, 0x300 },  { A::Uncached, A::W, 0x380 },
    { A::Uncached, A::R, 0x340 }, { A::Uncached, A::R | A::W, 0x3c0 },
    // X alone reads: an executable page is readable
    { A::Cached, A::X, 0x37c },
  };
  for (Case const &c : cases)
    EXPECT_EQ(attr_bits(A(c.rights, c.type)), c.bits) << int(c.type) << "/" << int(c.rights);
}

TEST(Mem_space_desc, leaf_entries_per_level)
{
  // A 1 GiB block, a 2 MiB block and a 4 KiB page; XN (bit 54) unless X.
  EXPECT_EQ(leaf_desc(0x40000000, 1, A(A::R | A::W, A::Cached)),
            0x40000000ull | 0x401 | 0x3fc | (1ull << 54));
  EXPECT_EQ(leaf_desc(0x80200000, 2, A(A::R, A::Buffered)), 0x80200000ull | 0x401 | 0x354 | Xn);
  EXPECT_EQ(leaf_desc(0x8765f000, 3, A(A::R | A::X, A::Cached)), 0x8765f000ull | 0x403 | 0x37c);
  EXPECT_EQ(Xn, 0x0040000000000000ull);
  // The kernel pages: cached, inner shareable, read-only, executable.
  EXPECT_EQ(leaf_desc(0x80001000, 3, A(A::R | A::X, A::Cached)), 0x80001000ull | 0x403 | 0x37c);
}

TEST(Mem_space_desc, table_entries_and_kinds)
{
  EXPECT_EQ(table_desc(0x9abcd000), 0x9abcd003ull);
  EXPECT_EQ(table_phys(0x9abcd003ull), 0x9abcd000u);
  EXPECT_TRUE(is_table(0x9abcd003ull, 1));
  EXPECT_TRUE(is_table(0x9abcd003ull, 2));
  EXPECT_FALSE(is_table(0x9abcd003ull, 3));   // at level 3, the same bits are a page
  EXPECT_TRUE(is_leaf(0x9abcd003ull, 3));
  EXPECT_TRUE(is_leaf(0x40000401ull, 1));
  EXPECT_FALSE(is_leaf(0x40000401ull, 3));
  EXPECT_FALSE(is_valid(0x40000400ull));
}

TEST(Mem_space_desc, frames_levels_and_indices)
{
  EXPECT_EQ(frame(0xc0000401ull | Xn, 1), 0xc0000000u);
  EXPECT_EQ(frame(0xffe00401ull, 2), 0xffe00000u);
  EXPECT_EQ(frame(0xfffff403ull, 3), 0xfffff000u);
  EXPECT_EQ(level_for_order(12), 3u);
  EXPECT_EQ(level_for_order(20), 3u);
  EXPECT_EQ(level_for_order(21), 2u);
  EXPECT_EQ(level_for_order(29), 2u);
  EXPECT_EQ(level_for_order(30), 1u);
  EXPECT_EQ(level_for_order(32), 1u);
  EXPECT_EQ(level_for_order(11), 0u);
  Mword page = 0xfffff000 >> 12;
  EXPECT_EQ(index(page, 1), 3u);
  EXPECT_EQ(index(page, 2), 511u);
  EXPECT_EQ(index(page, 3), 511u);
  EXPECT_EQ(index(0x40201000 >> 12, 1), 1u);
  EXPECT_EQ(index(0x40201000 >> 12, 2), 1u);
  EXPECT_EQ(index(0x40201000 >> 12, 3), 1u);
}

TEST(Mem_space_desc, decoding_rights_and_types)
{
  EXPECT_EQ(rights(0x80000403ull | 0x300 | Xn), A::U);
  EXPECT_EQ(rights(0x80000403ull | 0x40 | Xn), A::U | A::R);
  EXPECT_EQ(rights(0x80000403ull | 0x80 | Xn), A::U | A::W);
  EXPECT_EQ(rights(0x80000403ull | 0xc0), A::U | A::R | A::W | A::X);
  EXPECT_EQ(mem_type(0x33c), A::Cached);
  EXPECT_EQ(mem_type(0x314), A::Buffered);
  EXPECT_EQ(mem_type(0x300), A::Uncached);
  EXPECT_EQ(mem_type(0x308), A::Cached);   // any other MemAttr reads as cached
  // Round trip of every right combination (U is reported, never encoded).
  for (uint8_t r = 0; r < 8; ++r)
    for (uint8_t t : { A::Cached, A::Buffered, A::Uncached })
      {
        Page_attribs back = attribs(leaf_desc(0x1000, 3, A(r, t)));
        uint8_t expect = A::U | (r & A::X ? A::R | A::X : 0) | (r & A::R ? A::R : 0) | (r & A::W);
        EXPECT_EQ(back.rights, expect) << int(r);
        EXPECT_EQ(back.type, t);
        EXPECT_EQ(back.kern, 0);
      }
}

TEST(Mem_space_desc, revoking_rights)
{
  Desc rwx = leaf_desc(0x5000, 3, A(A::Rwx, A::Cached));
  EXPECT_EQ(revoke(rwx, A::W), leaf_desc(0x5000, 3, A(A::R | A::X, A::Cached)));
  EXPECT_EQ(revoke(rwx, A::W | A::X), leaf_desc(0x5000, 3, A(A::R, A::Cached)));
  EXPECT_EQ(revoke(rwx, A::X), leaf_desc(0x5000, 3, A(A::R | A::W, A::Cached)));
  EXPECT_EQ(revoke(rwx, A::R), 0u);
  EXPECT_EQ(revoke(rwx, A::R | A::W | A::X | A::U), 0u);
  EXPECT_EQ(revoke(rwx, 0), rwx);
}
