// The typed-item walk: pairing items with receive buffers, what the receiver sees,
// and the failure codes, with a recording fake of the mapping.
#include <gtest/gtest.h>
#include <vector>
#include "objects/ipc/item_transfer.h"

namespace {

struct Fake_ops
{
  struct Call { Mword buf_ctl, task_sel, fp, window, send_base; };
  std::vector<Call> calls;
  Mword result = 0;            // what map answers
  bool bad_target = false;
  bool same = false;
  bool local = false;

  bool same_task() const { return same; }
  bool local_id(Mword, Mword fp_rights, Mword *word) const
  {
    if (!local)
      return false;
    *word = 0x1230 | (fp_rights & 3);
    return true;
  }
  Map_result map(Mword buf_ctl, Mword task_sel, qb_fpage_t fp, qb_fpage_t window, Mword send_base, bool *bad)
  {
    calls.push_back({ buf_ctl, task_sel, fp.raw, window.raw, send_base });
    *bad = bad_target && (buf_ctl & 1);
    return Map_result{ result };
  }
};

constexpr Mword Map_ctl = 0x8;
constexpr Mword Mem_fp = 0x10000000 | (12 << 6) | 0x10 | 0x6;   // RW page at 0x10000000
constexpr Mword Obj_fp = (5 << 12) | 0x30 | 0x3;                 // capability 5, W and S

struct Walk : ::testing::Test
{
  qb_utcb_t su{}, ru{};
  Fake_ops ops;

  void buffers(unsigned mem, unsigned obj) { ru.buf_desc = qb_buf_desc(mem, 0, obj, 0); }
  bool run(unsigned words, unsigned items, Mword rights = 3)
  {
    return Item_transfer::transfer(qb_msg_tag(0, words, items, 0), &su, &ru, rights, ops);
  }
};

TEST_F(Walk, VoidItemArrivesAsZeroAndUsesNoBuffer)
{
  buffers(0, 0);
  ru.br[0] = 0x8;
  ru.br[1] = 0xfc0;
  su.mr[1] = 0;               // void item after one untyped word
  su.mr[3] = Map_ctl;
  su.mr[4] = Mem_fp;
  ru.mr[1] = 0xdead;
  ASSERT_TRUE(run(1, 2));
  EXPECT_EQ(0u, ru.mr[1]);
  ASSERT_EQ(1u, ops.calls.size());
  EXPECT_EQ(0xfc0u, ops.calls[0].window);
  // The received control word carries the flexpage's kind and order.
  EXPECT_EQ(Map_ctl | (Mem_fp & 0xff0), ru.mr[3]);
}

TEST_F(Walk, CompoundItemsShareOneBufferThenTheNextOneIsUsed)
{
  buffers(0, 0);
  ru.br[0] = 0x8; ru.br[1] = 0x1000 | 0x30 | (4 << 6);    // window A
  ru.br[2] = 0x8; ru.br[3] = 0x9000 | 0x30 | (4 << 6);    // window B
  Mword ctl[3] = { Map_ctl | 1, Map_ctl, Map_ctl };
  for (unsigned i = 0; i < 3; ++i)
    {
      su.mr[2 * i] = ctl[i];
      su.mr[2 * i + 1] = Obj_fp;
    }
  ASSERT_TRUE(run(0, 3));
  ASSERT_EQ(3u, ops.calls.size());
  EXPECT_EQ(ru.br[1], ops.calls[0].window);
  EXPECT_EQ(ru.br[1], ops.calls[1].window);
  EXPECT_EQ(ru.br[3], ops.calls[2].window);
}

TEST_F(Walk, SingleCapabilityBufferNamesItsSlot)
{
  buffers(0, 0);
  ru.br[0] = (5 << 12) | 0xa;
  su.mr[0] = Map_ctl;
  su.mr[1] = Obj_fp;
  ASSERT_TRUE(run(0, 1));
  ASSERT_EQ(1u, ops.calls.size());
  EXPECT_EQ((5u << 12) | 0x30, ops.calls[0].window);
}

TEST_F(Walk, CapabilitySentWithoutSArrivesWithoutS)
{
  buffers(0, 0);
  ru.br[0] = 0x8; ru.br[1] = 0xfc0;
  su.mr[0] = Map_ctl;
  su.mr[1] = Obj_fp;
  ASSERT_TRUE(run(0, 1, QB_CAP_RIGHT_W));
  EXPECT_EQ(Obj_fp & ~Mword(QB_CAP_RIGHT_S), ops.calls.at(0).fp);
}

TEST_F(Walk, OwnSelectorAndLocalIdWithBit2)
{
  buffers(0, 0);
  ru.br[0] = 0x8 | 0x4; ru.br[1] = 0xfc0;
  su.mr[0] = Map_ctl;
  su.mr[1] = Obj_fp;
  ops.same = true;
  ASSERT_TRUE(run(0, 1));
  EXPECT_EQ(0x6u, ru.mr[0] & 0x6);
  EXPECT_EQ(Obj_fp, ru.mr[1]);
  EXPECT_TRUE(ops.calls.empty());

  ops.same = false;
  ops.local = true;
  ASSERT_TRUE(run(0, 1));
  EXPECT_EQ(0x4u, ru.mr[0] & 0x6);
  EXPECT_EQ(0x1233u, ru.mr[1]);
  EXPECT_TRUE(ops.calls.empty());
}

struct Failure
{
  char const *what;
  unsigned words, items;
  Mword ctl, fp;
  Mword buf0, buf1;
  Mword map_result;
  bool bad_target;
  Mword snd_error, rcv_error;
};

TEST_F(Walk, FailureCodes)
{
  Failure const cases[] = {
    { "item beyond word 62", 62, 1, Map_ctl, Mem_fp, 0x8, 0xfc0, 0, false, 8, 9 },
    { "control without bit 3", 0, 1, 0x1, Mem_fp, 0x8, 0xfc0, 0, false, 8, 9 },
    { "kind 0", 0, 1, Map_ctl, 0x1000, 0x8, 0xfc0, 0, false, 8, 9 },
    { "no buffer of the kind", 0, 1, Map_ctl, Mem_fp, 0, 0, 0, false, 8, 9 },
    { "buffer without bit 3", 0, 1, Map_ctl, Mem_fp, 0x4, 0xfc0, 0, false, 8, 9 },
    { "bad target task", 0, 1, Map_ctl, Mem_fp, 0x9, 0xfc0, 0, true, 8, 9 },
    { "map failed", 0, 1, Map_ctl, Mem_fp, 0x8, 0xfc0, 0x10, false, 0x10, 0x11 },
  };
  for (Failure const &c : cases)
    {
      su = qb_utcb_t{};
      ru = qb_utcb_t{};
      ops = Fake_ops{};
      buffers(0, 0);
      ru.br[0] = c.buf0;
      ru.br[1] = c.buf1;
      ru.br[2] = 0x4000;      // task selector of a buffer with bit 0
      su.mr[c.words] = c.ctl;
      su.mr[c.words + 1] = c.fp;
      ops.result = c.map_result;
      ops.bad_target = c.bad_target;
      EXPECT_FALSE(run(c.words, c.items)) << c.what;
      EXPECT_EQ(c.snd_error, su.error) << c.what;
      EXPECT_EQ(c.rcv_error, ru.error) << c.what;
    }
}

TEST_F(Walk, NothingMappedSetsBit1)
{
  buffers(0, 0);
  ru.br[0] = 0x8; ru.br[1] = 0xfc0;
  su.mr[0] = Map_ctl;
  su.mr[1] = Mem_fp;
  ops.result = Map_result::Nothing_mapped;
  ASSERT_TRUE(run(0, 1));
  EXPECT_EQ(0x2u, ru.mr[0] & 0x2);
}

TEST_F(Walk, BufferReachingTheErrorWordIsAbsent)
{
  // A two-word buffer in the last buffer register would overlap the error word.
  buffers(57, 0);
  ru.br[57] = 0x8;
  su.mr[0] = Map_ctl;
  su.mr[1] = Mem_fp;
  EXPECT_FALSE(run(0, 1));
  EXPECT_EQ(8u, su.error);
}

}
