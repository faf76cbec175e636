// The root pager's requests, page faults, gate creation and meta protocol, served over
// the fake kernel's UTCB.
#include <gtest/gtest.h>
#include "map_fixture.h"
#include "pager.h"

namespace {

using Kalvo::Mword;

enum : Mword
{
  Root_task = 0x40 | QB_CAP_RIGHTS_WS,   // the label word through the root task's gate
  Kip_addr = 0x80002000,
};

Mword fp(Mword addr, unsigned order) { return addr | (order << 6) | QB_FPAGE_MEMORY; }

struct Pager : Map_fixture, ::testing::Test
{
  Pager()
  {
    EXPECT_TRUE(ram.add(reg(0x80000000, 0x80ffffff, 0)));
    EXPECT_TRUE(io.add(reg(0x02000000, 0x02ffffff, 0, 6)));
    EXPECT_TRUE(io.add(reg(0x03000000, 0x03ffffff, 0, 4)));
  }

  qb_msg_tag_t send(int proto, Mword label, std::vector<Mword> words, unsigned items = 0)
  {
    for (unsigned i = 0; i < words.size(); ++i)
      Fake_kernel::utcb.mr[i] = words[i];
    return pager.dispatch(qb_msg_tag(proto, unsigned(words.size()), items, 0), label, &Fake_kernel::utcb);
  }

  qb_msg_tag_t request(Mword code, Mword w1, Mword label = Root_task)
  { return send(QB_PROTO_KALVO, label, { 0xffffff00 | code, w1 }); }

  // A reply of one map item: the item's two words.
  std::pair<Mword, Mword> item(qb_msg_tag_t t)
  {
    EXPECT_EQ(t.raw, qb_msg_tag(0, 0, 1, 0).raw);
    return { Fake_kernel::utcb.mr[0], Fake_kernel::utcb.mr[1] };
  }

  Kalvo::Pager pager{ &ram, &io, &pool, &out, Kip_addr + 0x10 };
};

TEST_F(Pager, RequestErrors)
{
  struct Case
  {
    char const *what;
    Mword w0, w1;
    int label;
  } const cases[] = {
    { "prefix not all ones", 0x00000060, fp(0x80000000, 12), -38 },
    { "unknown code", 0xffffffb0, fp(0x80000000, 12), -38 },
    { "order below 12", 0xffffff60, fp(0x80000000, 11), -22 },
    { "order 13 on a 4 KiB boundary", 0xffffff60, fp(0x80001000, 13), -22 },
    { "order 32", 0xffffff60, fp(0, 32), -22 },
    { "order 63", 0xffffff70, fp(0, 63), -22 },
    { "RAM outside the map", 0xffffff60, fp(0x90000000, 12), -12 },
    { "I/O over two regions", 0xffffff70, fp(0x02000000, 25), -12 },
    { "I/O outside the map", 0xffffff80, fp(0x04000000, 12), -12 },
    { "free block of order 11", 0xffffff90, 11 << 6, -22 },
    { "free block of order 40", 0xffffff90, 40 << 6, -22 },
    { "free block larger than RAM", 0xffffff90, 31 << 6, -12 },
  };
  for (Case const &c : cases)
    {
      qb_msg_tag_t t = send(QB_PROTO_KALVO, Root_task, { c.w0, c.w1 });
      EXPECT_EQ(t.raw, qb_msg_tag(c.label, 0, 0, 0).raw) << c.what;
    }
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_KALVO, Root_task, { 0xffffff60 })), -1001);
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;80ffffff]\n");
}

TEST_F(Pager, MapRamGivesExactlyTheRangeToTheClient)
{
  EXPECT_EQ(item(request(0x60, fp(0x80002000, 13))),
            std::make_pair(Mword(0x80002038), Mword(0x80002000 | 13 << 6 | 0x17)));
  // Code 0x61 is 0x60: only bits 4-7 count.
  EXPECT_EQ(item(request(0x61, fp(0x80004000, 12))).first, 0x80004038u);
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;80001fff]\n[4:RWX:80002000;80004fff]\n[0:RWX:80005000;80ffffff]\n");
  EXPECT_EQ(qb_msg_tag_label(request(0x60, fp(0x80004000, 12), 0xc2)), -12);
}

TEST_F(Pager, IoMemoryIsSharedUncachedOrCachedWithItsRegionsRights)
{
  EXPECT_EQ(item(request(0x70, fp(0x02020000, 14))),
            std::make_pair(Mword(0x02020018), Mword(0x02020000 | 14 << 6 | 0x16)));
  EXPECT_EQ(item(request(0x80, fp(0x03000000, 12), 0xc2)),
            std::make_pair(Mword(0x03000038), Mword(0x03000000 | 12 << 6 | 0x14)));
  EXPECT_EQ(item(request(0x70, fp(0x02020000, 14), 0xd2)).first, 0x02020018u);
}

TEST_F(Pager, FreeBlocksAreTheLowestAlignedOnesAndKip)
{
  EXPECT_EQ(item(request(0x90, 12 << 6)).first, 0x80000038u);
  EXPECT_EQ(item(request(0x90, 12 << 6)).first, 0x80001038u);
  EXPECT_EQ(item(request(0x90, 21 << 6)),
            std::make_pair(Mword(0x80200038), Mword(0x80200000 | 21 << 6 | 0x17)));
  EXPECT_EQ(item(request(0x90, 12 << 6)).first, 0x80002038u);
  EXPECT_EQ(item(request(0xa0, 0)), std::make_pair(Mword(Kip_addr | 0x38), Mword(Kip_addr | 0x315)));
}

TEST_F(Pager, DebugDumpPrintsUsageAndBothMaps)
{
  EXPECT_EQ(request(0xc0, 0).raw, 0u);
  EXPECT_EQ(log.text.rfind("KALVO: Memory usage: a total of ", 0), 0u);
  EXPECT_NE(log.text.find("KALVO: Dump of all resource maps\nRAM:------------------------\n"
                          "[0:RWX:80000000;80ffffff]\nIOMEM:----------------------\n[0:RW-:2000000;2ffffff]\n"),
            std::string::npos);
}

TEST_F(Pager, PageFaultsMapThePageOnceAndOnlyForItsClient)
{
  qb_msg_tag_t t = send(QB_PROTO_PAGE_FAULT, Root_task, { 0x80005123 | 0x2, 0x81000000 });
  auto const first = item(t);
  EXPECT_EQ(first, std::make_pair(Mword(0x80005038), Mword(0x80005317)));
  EXPECT_EQ(item(send(QB_PROTO_PAGE_FAULT, Root_task, { 0x80005ff0, 0 })), first);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_PAGE_FAULT, 0xc2, { 0x80005000, 0 })), -12);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_PAGE_FAULT, Root_task, { 0x90000000, 0 })), -12);

  // A region without execute right: reads and writes, no fetches.
  ASSERT_TRUE(ram.reserve(reg(0x80100000, 0x80100fff, 4, 6)));
  EXPECT_EQ(item(send(QB_PROTO_PAGE_FAULT, Root_task, { 0x80100002, 0 })).second, 0x80100316u);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_PAGE_FAULT, Root_task, { 0x80100004, 0 })), -12);
}

// Labels whose client id is no owner a map can record: free (0), the root pager (2).
TEST_F(Pager, ClientIdsThatAreNoOwnerAreRefused)
{
  for (Mword label : { Mword(0x3), Mword(0x22) })
    {
      EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_PAGE_FAULT, label, { 0x80005000, 0 })), -1);
      EXPECT_EQ(qb_msg_tag_label(request(0x60, fp(0x80000000, 12), label)), -1);
      EXPECT_EQ(qb_msg_tag_label(request(0x90, 12 << 6, label)), -1);
    }
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;80ffffff]\n");
}

TEST_F(Pager, GateCreationBindsANewGateToThePagerThread)
{
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(0, 0, 1, 0); };
  EXPECT_EQ(item(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) }, 0)),
            std::make_pair(Mword(8), Mword(0xc037)));
  auto const &c = Fake_kernel::calls.at(0);
  EXPECT_EQ(c.sel, 0x2000u | QB_OP_CALL);
  EXPECT_EQ(c.tag.raw, qb_msg_tag(-15, 3, 1, 0).raw);
  EXPECT_EQ(c.mr, (std::vector<Mword>{ 0, 0x40001, 0xc0, 8, 0x3037 }));
  EXPECT_EQ(c.br0, 0xc00au);
  EXPECT_EQ(Fake_kernel::utcb.br[0], 0u);
  EXPECT_EQ(item(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) })).second, 0xd037u);
  EXPECT_EQ(Fake_kernel::calls.at(1).mr[2], 0xd0u);
  EXPECT_EQ(pager.next_gate(), 0xe000u);
}

TEST_F(Pager, GateCreationRefusals)
{
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(0, 0, 1, 0); };
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, 0x40 | QB_CAP_RIGHT_W, { Mword(-6) })), -1);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, Root_task, { Mword(-7) })), -19);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, Root_task, {})), -1001);
  EXPECT_TRUE(Fake_kernel::calls.empty());

  // A refused creation is answered with its error and uses up no slot.
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(-12, 0, 0, 0); };
  EXPECT_EQ(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) }).raw, qb_msg_tag(-12, 0, 0, 0).raw);
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(0, 0, 0, QB_MSG_TAG_ERROR); };
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) })), -5);
  EXPECT_EQ(pager.next_gate(), 0xc000u);
  EXPECT_EQ(Fake_kernel::utcb.br[0], 0u);

  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(0, 0, 1, 0); };
  EXPECT_EQ(item(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) })).second, 0xc037u);
  while (pager.next_gate() < 0x1000000)
    ASSERT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) })), 0);
  EXPECT_EQ(Fake_kernel::calls.back().mr[2], 0xfff0u);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_FACTORY, Root_task, { Mword(-6) })), -12);
}

TEST_F(Pager, MetaProtocol)
{
  struct Case
  {
    char const *what;
    std::vector<Mword> words;
    unsigned items;
    int label;
  } const cases[] = {
    { "interfaces", { 0 }, 0, 1 },
    { "index 1", { 1, 1 }, 0, -34 },
    { "supports -6", { 2, Mword(-6) }, 0, 1 },
    { "supports -15", { 2, Mword(-15) }, 0, 1 },
    { "supports -21", { 2, Mword(-21) }, 0, 0 },
    { "supports 0", { 2, 0 }, 0, 0 },
    { "unknown op", { 3 }, 0, -38 },
    { "empty", {}, 0, -1001 },
    { "interface without index", { 1 }, 0, -1001 },
    { "too long", std::vector<Mword>(62, 0), 1, -1001 },
  };
  for (Case const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_META, Root_task, c.words, c.items)), c.label) << c.what;
  qb_msg_tag_t t = send(QB_PROTO_META, Root_task, { 1, 0 });
  EXPECT_EQ(t.raw, qb_msg_tag(0, 63, 0, 0).raw);
  EXPECT_EQ(Fake_kernel::utcb.mr[0], Mword(-6));
  EXPECT_EQ(Fake_kernel::utcb.mr[1], 244u);
}

TEST_F(Pager, OtherLabels)
{
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_IO_PAGE_FAULT, Root_task, { 0 })), -22);
  EXPECT_EQ(qb_msg_tag_label(send(0x4000, Root_task, { 0 })), -39);
  EXPECT_EQ(qb_msg_tag_label(send(QB_PROTO_LOG, Root_task, { 0 })), -39);
  EXPECT_THROW(send(QB_PROTO_EXCEPTION, Root_task, { 0 }), Fake_kernel::Stopped);
  EXPECT_EQ(Fake_kernel::log_text(), "kalvo/server/src/memmap:335: Assertion \"!tag.is_exception()\" failed.\n");
}

} // namespace
