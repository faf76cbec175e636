// Checking backtrace requests and keeping them in arrival order.
#include "backtrace_request.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace Bt;

enum : uint32_t { Mapped = 0x38, Local = 0x3a };

TEST(BacktraceRequest, Validation) {
  std::vector<uint32_t> mr(30, 0);
  std::vector<uint32_t> bad_op(30, 0);
  bad_op[0] = 1;
  struct Case { int label; uint32_t const *mr; unsigned words, items; uint32_t i0, i1; int result; };
  const Case cases[] = {
      {0, mr.data(), 23, 2, Mapped, Mapped, 0},
      {0, mr.data(), 23, 2, Mapped | 0x7000, Mapped | 0x1, 0},  // bits outside the kind
      {1, mr.data(), 23, 2, Mapped, Mapped, -39},
      {Meta_label, mr.data(), 23, 2, Mapped, Mapped, -39},
      {0, mr.data(), 0, 2, Mapped, Mapped, -1001},
      {0, bad_op.data(), 23, 2, Mapped, Mapped, -38},
      {0, bad_op.data(), 1, 0, Mapped, Mapped, -38},  // the opcode is looked at first
      {0, mr.data(), 22, 2, Mapped, Mapped, -1001},   // 22 words with the opcode
      {0, mr.data(), 23, 1, Mapped, Mapped, -1001},   // one capability only
      {0, mr.data(), 23, 21, Mapped, Mapped, -1001},  // 23 + 42 words: too long
      {0, mr.data(), 23, 2, Local, Mapped, -22},
      {0, mr.data(), 23, 2, Mapped, Local, -22},
  };
  for (const Case &c : cases) {
    Request_msg m{ c.label, c.mr, c.words, c.items, { c.i0, c.i1 } };
    EXPECT_EQ(check_request(m), c.result) << c.label << " " << c.words << " " << c.items;
  }
}

TEST(BacktraceRequest, QueueKeepsArrivalOrderAndCount) {
  Request_queue q;
  Request r{};
  EXPECT_FALSE(q.take(&r));
  for (uint32_t i = 1; i <= 3; ++i) {
    Request in{};
    in.remote_access = i;
    in.region_map = 10 * i;
    in.regs.pc = 0x1000 * i;
    ASSERT_TRUE(q.push(in));
  }
  EXPECT_EQ(q.count(), 3u);
  ASSERT_TRUE(q.take(&r));
  EXPECT_EQ(r.remote_access, 1u);
  EXPECT_EQ(q.count(), 2u);
  Request in{};
  in.remote_access = 4;
  ASSERT_TRUE(q.push(in));  // arrives behind the two still queued
  std::vector<uint32_t> order;
  while (q.take(&r)) {
    order.push_back(r.remote_access);
    if (r.remote_access != 4) {
      EXPECT_EQ(r.region_map, 10 * r.remote_access);
      EXPECT_EQ(r.regs.pc, 0x1000 * r.remote_access);
    }
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{ 2, 3, 4 }));
  EXPECT_EQ(q.count(), 0u);
  // Entries left behind are freed with the queue (the leak checker sees them).
  ASSERT_TRUE(q.push(in));
}

}  // namespace
