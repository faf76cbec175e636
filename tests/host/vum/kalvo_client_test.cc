// The requests to the root pager: piece sizes, retries, replies without mappings.
#include "fake_kernel.h"
#include "kalvo_client.h"
#include "vum_fixture.h"

namespace {
qb_msg_tag_t mapped(Fake_kernel::Call const &c, qb_utcb_t *u)
{
  u->mr[0] = qb_map_item_ctl(c.mr.size() > 1 ? c.mr[1] : 0x80002000, 0);
  return qb_msg_tag(0, 0, 1, 0);
}
}

TEST(Vum_kalvo, MapMemPieces)
{
  struct Case { qb_addr_t phys, virt; qb_umword_t size; int result; size_t calls; unsigned order; };
  Case const cases[] = {
    { 0x80000000, 0x80000000, 4u << 20, 0, 2, 21 },
    { 0x80000000, 0x80001000, 4u << 20, 0, 1024, 12 },
    { 0x80000800, 0x80000000, 0x1000, -1, 0, 0 },
    { 0x80000000, 0x80000000, 0x1800, -1, 0, 0 },
    { 0x80000000, 0x80000000, 0, 0, 0, 0 },
  };
  for (Case const &c : cases)
    {
      Fake_kernel::reset();
      Fake_kernel::answer = mapped;
      EXPECT_EQ(qb_kalvo_map_mem(0x4000, c.phys, c.virt, c.size, 0x70), c.result);
      ASSERT_EQ(Fake_kernel::calls.size(), c.calls);
      if (!c.calls)
        continue;
      Fake_kernel::Call const &k = Fake_kernel::calls[1];
      EXPECT_EQ(k.mr[0], 0xffffff70u);
      EXPECT_EQ(k.mr[1], qb_fpage_mem(c.phys + (1u << c.order), c.order, 7).raw);
      EXPECT_EQ(k.proto(), QB_PROTO_KALVO);
    }
}

TEST(Vum_kalvo, MapMemRetriesCanceledSendsOnly)
{
  Fake_kernel::reset();
  int n = 0;
  Fake_kernel::answer = [&](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (++n <= 2)
      {
        u->error = n == 1 ? QB_IPC_SECANCELED : QB_IPC_SEABORTED;
        return qb_msg_tag(0, 0, 0, QB_MSG_TAG_ERROR);
      }
    return mapped(c, u);
  };
  EXPECT_EQ(qb_kalvo_map_iomem(0x4000, 0x2020000 & ~0xfffu, 0x2020000 & ~0xfffu, 0x1000, 1), 0);
  EXPECT_EQ(Fake_kernel::calls.size(), 3u);
  EXPECT_EQ(Fake_kernel::calls[2].mr[0], 0xffffff80u);

  Fake_kernel::reset();
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->error = QB_IPC_ENOT_EXISTENT;
    return qb_msg_tag(0, 0, 0, QB_MSG_TAG_ERROR);
  };
  EXPECT_EQ(qb_kalvo_map_mem(0x4000, 0, 0, 0x2000, 0x70), -2);
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-12, 0, 0, 0); };
  EXPECT_EQ(qb_kalvo_map_mem(0x4000, 0, 0, 0x2000, 0x70), -3);
}

TEST(Vum_kalvo, AnyPageAndKip)
{
  Fake_kernel::reset();
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.mr[0] == 0xffffff90u && qb_fpage_order(qb_fpage_from_raw(c.mr[1])) < 12)
      return qb_msg_tag(-22, 0, 0, 0);
    u->mr[0] = qb_map_item_ctl(0x80102000, 0);
    return qb_msg_tag(0, 0, 1, 0);
  };
  qb_addr_t a = 0;
  EXPECT_EQ(qb_kalvo_map_any_page(0x4000, 0, 63, &a, 14), 0);
  EXPECT_EQ(a, 0x80102000u);
  EXPECT_EQ(Fake_kernel::calls.back().mr[1], qb_fpage_mem(0, 14, 0).raw);
  EXPECT_EQ(qb_kalvo_map_any_page(0x4000, 0, 63, &a, 11), -3);
  EXPECT_EQ(qb_kalvo_map_kip(0x4000, 0, 63), reinterpret_cast<void *>(0x80102000));
  EXPECT_EQ(Fake_kernel::calls.back().mr.size(), 1u);
  EXPECT_EQ(qb_kalvo_map_kip(0x4000, 0x10000000, 20), reinterpret_cast<void *>(0x10002000));
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-12, 0, 0, 0); };
  EXPECT_EQ(qb_kalvo_map_kip(0x4000, 0, 63), nullptr);
}
