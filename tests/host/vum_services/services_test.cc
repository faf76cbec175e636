// CPU sets of scheduler proxies, bus ranges of DMA spaces, VBE blocks.
#include "cpu_set.h"
#include "dma_bus_range.h"
#include "vbe_info.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace Vum;

struct Bitmap {
  std::vector<uint32_t> w;
  Cpu_bitmap map;
  explicit Bitmap(unsigned n) : w(Cpu_bitmap::words_for(n) + 1, 0xdeadbeef), map(w.data(), n) {
    map.set_all(false);
  }
};

TEST(CpuSet, InfoAndRunThreadOfAProxyAllowedCpus1And2) {
  Bitmap online(4), allowed(4), eff(4);
  online.map.put_word(0, 0xf);
  uint32_t two = 0x6;
  allowed.map.assign(&two, 1);
  eff.map.intersect(online.map, allowed.map);
  uint32_t m;
  ASSERT_EQ(cpu_info_map(eff.map, 0, &m), 0);
  EXPECT_EQ(m, 0x6u);
  ASSERT_EQ(cpu_info_map(eff.map, 1u << 24, &m), 0) << "granularity 1: groups {0,1} {2,3}";
  EXPECT_EQ(m, 0x3u);
  EXPECT_EQ(cpu_info_map(eff.map, 4, &m), -34);
  EXPECT_EQ(cpu_info_map(eff.map, 31u << 24, &m), 0) << "one group of all";
  EXPECT_EQ(m, 0x1u);

  Cpu_set_words t = cpu_translate(eff.map, {0, 0xf});
  EXPECT_EQ(t.word0, 1u);
  EXPECT_EQ(t.map, 0x3u);
  t = cpu_translate(eff.map, {1u << 24, 0x2});  // the group {2,3}
  EXPECT_EQ(t.word0, 2u);
  EXPECT_EQ(t.map, 0x1u);
  t = cpu_translate(eff.map, {3, 0xff});
  EXPECT_EQ(t.word0, 3u);
  EXPECT_EQ(t.map, 0u) << "nothing selected";

  Bitmap none(4), empty(4);
  eff.map.intersect(online.map, empty.map);
  ASSERT_EQ(cpu_info_map(eff.map, 0, &m), 0);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(cpu_translate(eff.map, {0, 0xf}).map, 0u);
}

TEST(CpuSet, ACreatorsSetOfMoreWordsThanTheBitmapStaysInside) {
  Bitmap allowed(4);
  uint32_t words[2] = {0xffffffff, 0xffffffff};  // "0-63" on a board of 4 CPUs
  allowed.map.assign(words, 2);
  EXPECT_EQ(allowed.w[0], 0xfu) << "CPUs past the end are left out";
  EXPECT_EQ(allowed.w[1], 0xdeadbeefu) << "nothing is written past the bitmap";
  Bitmap big(40);
  big.map.assign(words, 2);
  EXPECT_EQ(big.w[1], 0xffu);
  EXPECT_EQ(big.w[2], 0xdeadbeefu);
}

TEST(CpuSet, ProxyPriority) {
  EXPECT_EQ(proxy_priority(95, 10, 100), 100u);
  EXPECT_EQ(proxy_priority(20, 10, 100), 30u);
  EXPECT_EQ(proxy_priority(0xfffffff0u, 0x20, 0xff), 0xffu) << "a wrapping sum is capped";
}

TEST(DmaBus, SearchesAlignedFreeRanges) {
  struct Case {
    const char *what;
    std::vector<Bus_range> used;
    uint64_t n;
    bool ok;
    uint64_t b;
  };
  const Case cases[] = {
      {"empty space, one page", {}, 0x74, true, 0x100000},
      {"past a used page", {{0x100000, 0x100fff}}, 0x74, true, 0x101000},
      {"between two used ranges", {{0x100000, 0x100fff}, {0x102000, 0x102fff}}, 0x800, true, 0x101000},
      {"a whole page is order 13", {{0x100000, 0x100fff}, {0x102000, 0x102fff}}, 0x1000, true, 0x104000},
      {"a gap too small is skipped", {{0x100000, 0x100fff}, {0x101400, 0x101fff}}, 0x800, true, 0x102000},
      {"a larger order aligns to it", {}, 0x300000, true, 0x400000},
      {"falls back to a smaller order", {{0x100000, 0xfffeffff}}, 0x10000, true, 0xffff0000},
      {"nothing left", {{0x100000, 0xffffffff}}, 0x1000, false, 0},
      {"larger than the space", {}, 0x100000000ull, false, 0},
  };
  for (const Case &c : cases) {
    uint64_t b = 0;
    bool ok = find_bus_address(c.used.data(), unsigned(c.used.size()), 0x100000, 0xffffffff, c.n, &b);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (ok) {
      EXPECT_EQ(b, c.b) << c.what;
      for (const Bus_range &r : c.used)
        EXPECT_TRUE(b + c.n - 1 < r.start || b > r.end) << c.what;
    }
  }
}

TEST(DmaBus, FlexpagesStayInsideTheRange) {
  // A contiguous dataspace could hand out a 2-MiB page; at a bus address aligned to
  // 4 KiB only a page fits.
  EXPECT_EQ(flexpage_order_at(0x101000, 0x101073), 0u) << "less than a page left";
  EXPECT_EQ(flexpage_order_at(0x101000, 0x101fff), 12u);
  EXPECT_EQ(flexpage_order_at(0x200000, 0x3fffff), 21u);
  EXPECT_EQ(flexpage_order_at(0x200000, 0x3ffffe), 20u);
  EXPECT_EQ(flexpage_order_at(0x201000, 0x3fffff), 12u);
  EXPECT_EQ(flexpage_order_at(0x0, 0xffffffff), 32u);
}

std::vector<unsigned char> mode_block(uint64_t base) {
  std::vector<unsigned char> m(256, 0);
  auto put16 = [&](size_t o, uint16_t v) { std::memcpy(&m[o], &v, 2); };
  put16(0x10, 4096);
  put16(0x12, 1024);
  put16(0x14, 768);
  m[0x19] = 32;
  const unsigned char layout[] = {8, 16, 8, 8, 8, 0};
  std::memcpy(&m[0x1f], layout, 6);
  std::memcpy(&m[0x28], &base, 8);
  return m;
}

TEST(Vbe, ReadsTheScreenAndTheVideoMemory) {
  std::vector<unsigned char> ctrl(512, 0);
  uint16_t blocks = 0x100;  // 16 MiB
  std::memcpy(&ctrl[0x12], &blocks, 2);
  auto mode = mode_block(0xe0300000);
  Vbe_screen s;
  ASSERT_EQ(parse_vbe(ctrl.data(), ctrl.size(), mode.data(), mode.size(), &s), Vbe_result::Ok);
  EXPECT_EQ(s.width, 1024u);
  EXPECT_EQ(s.height, 768u);
  EXPECT_EQ(s.bytes_per_line, 4096u);
  EXPECT_EQ(s.bytes_per_pixel, 4);
  EXPECT_EQ(s.layout.red_pos, 16);
  EXPECT_EQ(s.layout.blue_size, 8);
  EXPECT_EQ(s.fb_offset, 0x100000u);
  EXPECT_EQ(s.window_size, 0x1200000u) << "offset + 16 MiB, rounded up to 2 MiB";
  mode[0x19] = 15;
  ASSERT_EQ(parse_vbe(ctrl.data(), ctrl.size(), mode.data(), mode.size(), &s), Vbe_result::Ok);
  EXPECT_EQ(s.bytes_per_pixel, 2);

  auto high = mode_block(0x100000000ull);
  EXPECT_EQ(parse_vbe(ctrl.data(), ctrl.size(), high.data(), high.size(), &s),
            Vbe_result::Outside_mappable_range);
  EXPECT_EQ(parse_vbe(nullptr, 0, mode.data(), mode.size(), &s), Vbe_result::Missing);
  EXPECT_EQ(parse_vbe(ctrl.data(), ctrl.size(), mode.data(), 0x20, &s), Vbe_result::Missing);
}

}  // namespace
