// The .debug_frame search against the cross toolchain's readelf on the ARM fixture,
// and on copies of its section that are cut short or garbled.
#include "debug_frame.h"
#include "elf_image_cache.h"

#include "readelf_frames.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Entry = Readelf_fde;

std::vector<unsigned char> debug_frame() {
  std::ifstream f(BT_FIXTURE, std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(f)), {});
  Bt::Elf_image img;
  img.image = file.data();
  img.size = file.size();
  size_t n = 0;
  const unsigned char *s = img.section(".debug_frame", &n);
  return s ? std::vector<unsigned char>(s, s + n) : std::vector<unsigned char>();
}

std::vector<Entry> readelf_entries() { return readelf_fdes(BT_FIXTURE); }

bool find(const std::vector<unsigned char> &frame, uint32_t addr, bt_fde *fde) {
  return bt_find_fde(frame.empty() ? nullptr : frame.data(), frame.size(), addr, fde) == 0;
}

TEST(DebugFrame, FindsTheEntriesReadelfLists) {
  auto frame = debug_frame();
  auto entries = readelf_entries();
  ASSERT_EQ(entries.size(), 4u) << "leaf, middle, outer, _start";
  for (const Entry &e : entries) {
    for (uint32_t a : {e.start, e.end - 1}) {
      bt_fde fde{};
      ASSERT_TRUE(find(frame, a, &fde)) << std::hex << a;
      EXPECT_EQ(fde.offset, e.offset) << std::hex << a;
      EXPECT_EQ(fde.start, e.start);
      EXPECT_EQ(fde.range, e.end - e.start);
    }
  }
  bt_fde fde{};
  EXPECT_FALSE(find(frame, entries.front().start - 1, &fde)) << "below the first function";
  EXPECT_FALSE(find(frame, 0x100a0, &fde)) << "the data between the segments";
  EXPECT_FALSE(find(frame, entries.back().end, &fde)) << "past the last function";
  EXPECT_FALSE(find({}, entries.front().start, &fde)) << "no section";
}

void put32(std::vector<unsigned char> &f, size_t off, uint32_t v) { std::memcpy(f.data() + off, &v, 4); }

TEST(DebugFrame, ABrokenEntryDescribesNothingAndNoReadLeavesTheSection) {
  const auto good = debug_frame();
  const auto e = readelf_entries();
  ASSERT_EQ(e.size(), 4u);
  // The fixture's entries in order: leaf, middle, outer, _start; one CIE at 0.
  const size_t middle = e[1].offset, outer = e[2].offset;
  struct Case {
    const char *what;
    std::vector<unsigned char> frame;
    std::vector<bool> found;
  };
  auto spoil = [&](auto how) {
    auto f = good;
    how(f);
    return f;
  };
  const Case cases[] = {
      {"cut inside the third entry", std::vector<unsigned char>(good.begin(), good.begin() + outer + 10),
       {true, true, false, false}},
      {"cut inside a length word", std::vector<unsigned char>(good.begin(), good.begin() + middle + 2),
       {true, false, false, false}},
      {"a length past the end", spoil([&](auto &f) { put32(f, middle, 0xfffffff0u); }), {true, false, false, false}},
      {"a zero length ends the table", spoil([&](auto &f) { put32(f, middle, 0); }), {true, false, false, false}},
      {"a 64-bit entry", spoil([&](auto &f) { put32(f, middle, 0xffffffffu); }), {true, false, false, false}},
      {"a CIE pointer past the end", spoil([&](auto &f) { put32(f, middle + 4, 0x7ffffff0u); }),
       {true, false, true, true}},
      {"a CIE pointer at an FDE", spoil([&](auto &f) { put32(f, middle + 4, uint32_t(e[0].offset)); }),
       {true, false, true, true}},
      {"a CIE whose length leaves the section", spoil([&](auto &f) { put32(f, 0, 0xfffffff0u); }),
       {false, false, false, false}},
      {"an augmented CIE", spoil([&](auto &f) { f[9] = 'z'; }), {false, false, false, false}},
      {"a CIE of version 4", spoil([&](auto &f) { f[8] = 4; }), {false, false, false, false}},
  };
  for (const Case &c : cases) {
    // An exact-size copy, so that the sanitizers see a read past it.
    std::vector<unsigned char> frame(c.frame);
    for (unsigned i = 0; i < 4; ++i) {
      bt_fde fde{};
      EXPECT_EQ(find(frame, e[i].start, &fde), c.found[i]) << c.what << ", entry " << i;
      if (c.found[i]) {
        EXPECT_EQ(fde.offset, e[i].offset) << c.what;
      }
    }
  }
}

TEST(DebugFrame, TheUnwindersWordReadsStayInsideTheWindow) {
  // Eight bytes 01..08 in an exact-size buffer; the window is bytes 2-6 of it.
  unsigned char *bytes = new unsigned char[8]{1, 2, 3, 4, 5, 6, 7, 8};
  uintptr_t const b = uintptr_t(bytes), lo = b + 2, hi = b + 7;
  struct Case {
    const char *what;
    uintptr_t lo, hi, addr;
    int ret;
    uint32_t val;
  };
  const Case cases[] = {
      {"a word inside", lo, hi, b + 3, 0, 0x07060504u},
      {"a word across the start", lo, hi, b, 0, 0x04030000u},
      {"a word across the end", lo, hi, b + 4, 0, 0x00070605u},
      {"the whole buffer", b, b + 8, b + 4, 0, 0x08070605u},
      {"a word after the end", lo, hi, hi, -1, 0},
      {"a word before the start", lo, hi, b - 2, -1, 0},
      {"an empty window", lo, lo, lo, -1, 0},
      {"a word that wraps", lo, hi, UINTPTR_MAX - 1, -1, 0},
  };
  for (const Case &c : cases) {
    uint32_t v = 0xdeadbeef;
    EXPECT_EQ(bt_window_read(c.lo, c.hi, c.addr, &v), c.ret) << c.what;
    EXPECT_EQ(v, c.ret == 0 ? c.val : 0xdeadbeefu) << c.what;
  }
  delete[] bytes;
}

}  // namespace
