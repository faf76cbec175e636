// Frame lines and the unwinder accessors' rules.
#include "frame_line.h"
#include "remote_accessors.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace Bt;

struct Symbols : Symbol_lookup {
  uint32_t asked = 0;
  bool lookup(uint32_t run, std::string *name, uint32_t *offset) override {
    asked = run;
    if (run < 0x10000 || run >= 0x20000)
      return false;
    *name = "_ZN3Foo3barEv";
    *offset = run - 0x10100;
    return true;
  }
};

Frame_state in_module(char const *path) {
  Frame_state s;
  s.has_image = true;
  s.seg_base = 0x10000;
  s.load_addr = 0x8000;
  strncpy(s.module, path, sizeof s.module - 1);
  return s;
}

TEST(FrameLine, NamesFileAndLine) {
  Symbols sym;
  Frame_state s = in_module("rom/hello");
  // Run-time address = link address + segment base - load address.
  EXPECT_EQ(frame_line(s, 0x8120, "hello.cc", 12, "main", &sym),
            "#0 0x00010120 = 0x8120@rom/hello: main() at hello.cc:12\n");
  EXPECT_EQ(frame_line(s, 0x8200, nullptr, 0, "_ZN3Foo3barEv", &sym),
            "#1 0x00010200 = 0x8200@rom/hello: Foo::bar()\n");
  EXPECT_EQ(sym.asked, 0u) << "a known function name needs no symbol lookup";
  EXPECT_EQ(frame_line(s, 0x8104, nullptr, 0, nullptr, &sym),
            "#2 0x00010104 = 0x8104@rom/hello: Foo::bar()+0x4\n");
  EXPECT_EQ(sym.asked, 0x10104u);
  EXPECT_EQ(frame_line(s, 0x20000, "x.c", 0, nullptr, &sym),
            "#3 0x00028000 = 0x20000@rom/hello: unknown at x.c:0\n");
  EXPECT_EQ(s.counter, 4);
}

TEST(FrameLine, FrameOutsideEveryRegion) {
  Symbols sym;
  Frame_state s;
  s.counter = 5;
  EXPECT_EQ(frame_line(s, 0xdeadbeef, nullptr, 0, nullptr, &sym), "#5 0xdeadbeef: unknown\n");
  EXPECT_EQ(sym.asked, 0u) << "no image, no lookup";
}

TEST(RemoteAccessors, RegistersReadsAndSysconf) {
  const int words[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18 };
  for (int r = 0; r <= 15; ++r)
    EXPECT_EQ(reg_word(r), words[r]) << r;
  EXPECT_EQ(reg_word(16), -1);
  EXPECT_EQ(reg_word(-1), -1);

  EXPECT_EQ(read_result(0, 0, 2), 0);
  EXPECT_EQ(read_result(3, 0, 2), -2003);
  EXPECT_EQ(read_result(0, -12, 0), -12);
  EXPECT_EQ(read_result(0, 0, 1), -1001);

  EXPECT_EQ(segment_base(0x10234, 0x1123), 0x10123u);

  Region_hit hit{ 1, 1 };
  char path[8];
  EXPECT_EQ(region_result(-3, 0, 0, 0, "rom/a", &hit, path, sizeof path), -3);
  EXPECT_EQ(region_result(0, -12, 0, 0, "rom/a", &hit, path, sizeof path), -12);
  EXPECT_EQ(region_result(0, -1, 0, 0, "rom/a", &hit, path, sizeof path), -1);
  EXPECT_EQ(region_result(0, 0, 0, 0, "", &hit, path, sizeof path), -1);
  EXPECT_EQ(hit.seg_base, 1u) << "a failure reports no region";
  ASSERT_EQ(region_result(0, 0, 0x10234, 0x2123, "rom/crash_long", &hit, path, sizeof path), 0);
  EXPECT_EQ(hit.seg_base, 0x10123u);
  EXPECT_EQ(hit.map_offset, 0x2123u);
  EXPECT_STREQ(path, "rom/cra");

  bool known = false;
  EXPECT_EQ(sysconf_value(30, &known), 4096);
  EXPECT_TRUE(known);
  EXPECT_EQ(sysconf_value(149, &known), 200112);
  EXPECT_EQ(sysconf_value(3, &known), 0);
  EXPECT_FALSE(known);
}

}  // namespace
