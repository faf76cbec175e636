#include <gtest/gtest.h>
#include <map>
#include <string>
#include "fake_console.h"
#include "platform/cache.h"
#include "platform/console/kout.h"
#include "platform/kernel_image.h"
#include "platform/trap_state.h"

// A small kernel image: 0xf0000000 .. 0xf0000100, each word holding its address.
namespace Kernel_image {
Address start() { return 0xf0000000; }
Address end() { return 0xf0000100; }
Mword read_word(Address a) { return a; }
}

namespace {

struct Trap_dump : ::testing::Test
{
  Fake_console con;
  Trap_state ts{};
  void SetUp() override { Fake::reset(); set_console_output(&con); }
  void TearDown() override { set_console_output(nullptr); }
};

TEST_F(Trap_dump, header_and_registers)
{
  ts.error = 0x93000007;             // class 0x24
  ts.pfa = 0xdead0000;
  ts.psr = 0x10;
  for (unsigned i = 0; i < 13; ++i) ts.r[i] = i;
  ts.usp = 0xaaaa; ts.ulr = 0xbbbb; ts.km_lr = 0xcccc; ts.pc = 0x1000;
  ts.dump();
  EXPECT_EQ(con.accepted,
            "EXCEPTION: (24) data abt (user) pfa=dead0000, error=93000007 psr=00000010\r\n"
            "R[0]: 00000000 00000001 00000002 00000003  00000004 00000005 00000006 00000007\r\n"
            "R[8]: 00000008 00000009 0000000a 0000000b  0000000c 0000aaaa 0000bbbb 00001000\r\n");
}

TEST_F(Trap_dump, words_around_the_pc_only_inside_the_image)
{
  ts.pc = 0xf0000008;
  ts.dump();
  auto at = con.accepted.find("Data around PC at 0xf0000008:\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(con.accepted.substr(at + 31),
            "  0xf0000000: f0000000\r\n"
            "  0xf0000004: f0000004\r\n"
            "->0xf0000008: f0000008\r\n"
            "  0xf000000c: f000000c\r\n"
            "  0xf0000010: f0000010\r\n"
            "  0xf0000014: f0000014\r\n"
            "  0xf0000018: f0000018\r\n"
            "  0xf000001c: f000001c\r\n"
            "  0xf0000020: f0000020\r\n");
}

TEST_F(Trap_dump, pc_at_the_image_end_reads_nothing_beyond_it)
{
  ts.pc = 0xf00000fc;
  ts.dump();
  EXPECT_NE(con.accepted.find("->0xf00000fc: f00000fc\r\n"), std::string::npos);
  EXPECT_EQ(con.accepted.find("0xf0000100:"), std::string::npos);
  ts.pc = 0x80001000;                // outside the image: no words at all
  con.accepted.clear();
  ts.dump();
  EXPECT_EQ(con.accepted.find("Data around PC"), std::string::npos);
}

TEST(Exception_class, names)
{
  std::map<Mword, std::string> names = {
    {0x00, "undef insn"}, {0x07, "coproc trap"}, {0x11, "SVC"}, {0x20, "prefetch abt (usr)"},
    {0x25, "data abt (kernel)"}, {0x3f, "<IPC>"}, {0x02, ""}, {0x30, ""},
  };
  for (auto const &[ec, name] : names)
    EXPECT_EQ(exception_class_name(ec), name) << ec;
}

TEST(Cache_set_way, one_way_caches_need_no_way_shift)
{
  EXPECT_EQ(Cache::way_shift(0), 0u);           // one way: clz(0) would be 32
  EXPECT_EQ(Cache::way_shift(3), 30u);          // four ways in bits 30-31
  EXPECT_EQ(Cache::set_way(1, 5, 3, 6, 30), (1u << 1) | (5u << 6) | (3u << 30));
  EXPECT_EQ(Cache::set_way(0, 7, 0, 6, 0), 7u << 6);
}

} // namespace
