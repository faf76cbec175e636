// The remote-access object's requests: reads of every width, the refused write, the
// exit, and the messages that are too short or too long; and the backtrace request
// that hands the object's gate to the service.
#include "backtrace_request.h"
#include "remote_access.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Tavo;

struct Memory : Remote_memory {
  std::map<uint32_t, uint8_t> bytes;
  int fault_in(uint32_t a) override {
    return bytes.count(a & ~0xfffu) ? 0 : -12;
  }
  uint8_t byte(uint32_t a) override { return bytes.count(a) ? bytes[a] : 0; }
};

struct Host : Remote_access_host {
  std::vector<int> exits;
  std::vector<std::string> lines;
  void print(char const *line) override { lines.push_back(line); }
  void exit(int v) override { exits.push_back(v); }
};

struct RemoteAccess : ::testing::Test {
  Memory mem;
  Host host;
  Remote_access ra{ mem, host };
  void SetUp() override {
    mem.bytes[0x8000] = 0;  // marks the page as mapped
    for (uint32_t i = 0; i < 8; ++i)
      mem.bytes[0x8001 + i] = uint8_t(0x11 * (i + 1));
  }
};

TEST_F(RemoteAccess, ReadsEveryWidthLowWordFirst) {
  struct Case { uint32_t width; uint32_t lo, hi; };
  const Case cases[] = {
      {0, 0x11, 0},
      {1, 0x2211, 0},
      {2, 0x44332211, 0},
      {3, 0x44332211, 0x88776655},
      {0x103, 0x44332211, 0x88776655},  // only the low byte holds the width
  };
  for (const Case &c : cases) {
    uint32_t mr[3] = { Remote_access::Read_mem, 0x8001, c.width };
    Remote_access_reply r = ra.dispatch(Remote_access::Label, mr, 3, 0);
    EXPECT_TRUE(r.send);
    EXPECT_EQ(r.label, 0) << c.width;
    EXPECT_EQ(r.words, 2u);
    EXPECT_EQ(r.mr[0], c.lo) << c.width;
    EXPECT_EQ(r.mr[1], c.hi) << c.width;
  }
}

TEST_F(RemoteAccess, ErrorsAndShortMessages) {
  uint32_t read_bad_width[3] = { 0, 0x8001, 4 };
  uint32_t read_unmapped[3] = { 0, 0x20000, 2 };
  uint32_t write[6] = { 1, 0x8004, 2, 0, 0xdead, 0x1 };
  uint32_t other[1] = { 7 };
  uint32_t long_read[3] = { 0, 0x8001, 0 };
  struct Case { int label; uint32_t const *mr; unsigned words, items; int result; };
  const Case cases[] = {
      {Remote_access::Label, read_bad_width, 3, 0, -22},
      {Remote_access::Label, read_unmapped, 3, 0, -12},
      {Remote_access::Label, read_unmapped, 2, 0, -1001},
      {Remote_access::Label, long_read, 3, 61, -1001},
      {Remote_access::Label, write, 3, 0, -1001},
      {Remote_access::Label, write, 6, 0, -38},
      {Remote_access::Label, other, 1, 0, -38},
      {Remote_access::Label, other, 0, 0, -1001},
      {0x4000, long_read, 3, 0, -39},
  };
  for (const Case &c : cases) {
    Remote_access_reply r = ra.dispatch(c.label, c.mr, c.words, c.items);
    EXPECT_TRUE(r.send);
    EXPECT_EQ(r.label, c.result) << c.mr[0] << " " << c.words;
    EXPECT_EQ(r.words, 0u);
  }
  // Only the complete write printed its line, with the value's both halves.
  EXPECT_EQ(host.lines, (std::vector<std::string>{ "Remote_access::op_write_mem(8004, 2, 10000dead): Not yet.\n" }));
  EXPECT_TRUE(host.exits.empty());
}

TEST_F(RemoteAccess, ExitEndsWithTheValueAndSendsNoReply) {
  uint32_t short_exit[1] = { 2 };
  EXPECT_FALSE(ra.dispatch(Remote_access::Label, short_exit, 1, 0).send);
  EXPECT_TRUE(host.exits.empty());
  uint32_t exit68[2] = { 2, 68 };
  EXPECT_FALSE(ra.dispatch(Remote_access::Label, exit68, 2, 0).send);
  EXPECT_EQ(host.exits, (std::vector<int>{ 68 }));
}

}  // namespace

namespace {

TEST(BacktraceRequest, RecordAndGatesOnTheWire) {
  Tavo::Exc_regs regs{};
  regs.pfa = 0;
  regs.err = 0x24u << 26;
  regs.ip = 0x10234;
  regs.tpidrurw = 0x77;
  Tavo::Backtrace_request req;
  ASSERT_EQ(req.build(regs, 0x5000 | 0x3, 0x6000), 0);
  EXPECT_EQ(req.mr[0], 0u);
  EXPECT_EQ(req.mr[2], 0x24u << 26);
  EXPECT_EQ(req.mr[1 + 18], 0x10234u) << "pc is record word 18";
  EXPECT_EQ(req.mr[22], 0x77u);
  // Each gate as a capability flexpage with rights 4, its low selector bits cleared.
  EXPECT_EQ(req.mr[24], 0x5000u | 0x30 | 4);
  EXPECT_EQ(req.mr[26], 0x6000u | 0x30 | 4);
  EXPECT_EQ(req.mr[23] & 0x8u, 0x8u);

  EXPECT_EQ(req.build(regs, 0xfffff800, 0x6000), -1002);
  EXPECT_EQ(req.build(regs, 0x5000, 0xfffff800), -1003);
  EXPECT_EQ(req.build(regs, 0xfffff800, 0xfffff800), -1003);

  EXPECT_EQ(Tavo::backtrace_request_result(0, 0, 0), 0);
  EXPECT_EQ(Tavo::backtrace_request_result(2, 0, 0), -2002);
  EXPECT_EQ(Tavo::backtrace_request_result(0, -19, 0), -19);
  EXPECT_EQ(Tavo::backtrace_request_result(0, 0, 32), -1001);
  EXPECT_EQ(Tavo::backtrace_request_result(0, 0, 31), 0);
}

}  // namespace
