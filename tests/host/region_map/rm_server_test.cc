// The region-map protocol: every request checked before the map sees it (lengths,
// name length, alignment, wrapping ranges, the pager flag, the write right), and the
// map still working afterwards; names and listings through the reply words.
#include <gtest/gtest.h>
#include "cxx/rm_server.h"
#include "qb/protocols.h"
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct Handler
{
  unsigned long long offset = 0;
  unsigned client_cap = 0;
  unsigned short flags = 0;
  unsigned ds = 0;
  bool has_ds() const { return ds != 0; }
  void clear(unsigned long long, unsigned long) const {}
};

struct Heap_alloc
{
  void *alloc(unsigned long size) { return std::malloc(size); }
  void free(void *p, unsigned long) { std::free(p); }
};

using Map = Tavo::Util::Region_map<Handler, Heap_alloc>;

// Items name a dataspace in word 1 whose rights are its low three bits.
struct Server : Tavo::Util::Rm_server<Server, Map, Handler>
{
  Map map{ Heap_alloc{}, 0x1000, 0xbfffffff };
  qb_utcb_t *utcb = nullptr;
  Map &rm_map() { return map; }
  long rm_attach_ds(qb_umword_t const item[2], unsigned long region_flags, Handler *h)
  {
    // Taking a dataspace may call the kernel through the same UTCB.
    if (utcb)
      std::memset(utcb->mr, 0xee, sizeof(utcb->mr));
    if (item[0] != 0x3c)
      return -QB_ENOENT;
    if ((region_flags & 7) & ~(item[1] & 7))
      return -1;
    h->ds = item[1];
    return 0;
  }
  qb_msg_tag_t rm_find(qb_utcb_t *, unsigned) { return qb_msg_tag(-1, 0, 0, 0); }
};

struct Rm_protocol : ::testing::Test
{
  Server s;
  qb_utcb_t u{};
  void SetUp() override { s.utcb = &u; }
  qb_umword_t label = QB_CAP_RIGHT_W | QB_CAP_RIGHT_S;
  qb_umword_t ds_rights = 7;

  // An attach request: name of n bytes (NUL included), then the backing offset.
  unsigned attach_msg(qb_umword_t start, qb_umword_t size, qb_umword_t flags, unsigned align,
                      std::string const &name, std::optional<qb_umword_t> n_override = {})
  {
    std::memset(&u, 0, sizeof(u));
    qb_umword_t const w[9] = { 0, start, size, flags, 0x2000, 0, align, 0x7000,
                               n_override.value_or(qb_umword_t(name.size() + 1)) };
    std::memcpy(u.mr, w, sizeof(w));
    std::memcpy(reinterpret_cast<char *>(u.mr) + 36, name.c_str(), name.size() + 1);
    unsigned const bo = ((36 + unsigned(name.size()) + 1 + 7) & ~7u) / 4;
    u.mr[bo] = 0xabcd;
    unsigned const words = bo + 2;
    if (!(flags & 0x800))
      {
        u.mr[words] = 0x3c;
        u.mr[words + 1] = ds_rights;
      }
    return words;
  }
  int call(unsigned words, unsigned items)
  {
    return qb_msg_tag_label(s.rm_dispatch(qb_msg_tag(TAVO_PROTO_RM, words, items, 0), label, &u));
  }
  int attach(qb_umword_t start, qb_umword_t size, qb_umword_t flags, unsigned align = 0,
             std::string const &name = "", std::optional<qb_umword_t> n = {})
  {
    unsigned const w = attach_msg(start, size, flags, align, name, n);
    return call(w, flags & 0x800 ? 0 : 1);
  }
};

TEST_F(Rm_protocol, BadRequestsAreRefusedAndTheMapServesOn)
{
  ASSERT_EQ(attach(0x60000, 0x1000, 6), 0);
  struct Case { char const *what; qb_umword_t start, size, flags; unsigned align; int want; };
  Case const cases[] = {
    { "alignment 40", 0x10000, 0x1000, 0x20006, 40, -22 },
    { "wrapping range", 0xfffff000, 0x2000, 6, 0, -22 },
    { "size 0", 0x10000, 0, 6, 0, -22 },
    { "pager flag", 0x10000, 0x1000, 0x406, 0, -22 },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(attach(c.start, c.size, c.flags, c.align), c.want);
    }
  ds_rights = 4;
  EXPECT_EQ(attach(0x10000, 0x1000, 6), -1);      // more rights than the dataspace has
  ds_rights = 7;
  EXPECT_EQ(s.map.find_region(0x10000), nullptr);

  // Name lengths that do not fit the message.
  for (qb_umword_t n : { 0u, 0xffffffffu, 200u })
    {
      SCOPED_TRACE(n);
      EXPECT_EQ(attach(0x20000, 0x1000, 6, 0, "x", n), -1001);
    }
  // Too many words with the item, too few words for the fixed part.
  EXPECT_EQ(call(62, 1), -1001);
  attach_msg(0x20000, 0x1000, 6, 0, "");
  EXPECT_EQ(call(8, 1), -1001);
  u.mr[0] = 9;
  EXPECT_EQ(call(1, 0), -38);

  // Through a capability without the write right nothing changes; reading works.
  label = QB_CAP_RIGHT_S;
  EXPECT_EQ(attach(0x30000, 0x1000, 6), -13);
  u.mr[0] = 1;
  u.mr[1] = 0x10000;
  u.mr[2] = 0x1000;
  u.mr[3] = 0;
  EXPECT_EQ(call(4, 0), -13);
  u.mr[0] = 3;
  EXPECT_EQ(call(5, 0), -13);
  u.mr[0] = 4;
  EXPECT_EQ(call(2, 0), -13);
  u.mr[0] = 5;
  u.mr[1] = 0;
  EXPECT_EQ(call(2, 0), 1);

  label = QB_CAP_RIGHT_W;
  EXPECT_EQ(attach(0x30234, 1, 6), 0);
  EXPECT_EQ(u.mr[0], 0x30000u);
  EXPECT_EQ(s.map.find_region(0x30fff)->key.end, 0x30fffu);
}

TEST_F(Rm_protocol, NamesComeBackCutWithTheirBackingOffset)
{
  std::string const name(100, 'n');
  ASSERT_EQ(attach(0x40000, 0x2000, 6, 0, name), 0);
  u.mr[0] = 7;
  u.mr[1] = 0x41000;
  qb_msg_tag_t const t = s.rm_dispatch(qb_msg_tag(TAVO_PROTO_RM, 2, 0, 0), label, &u);
  ASSERT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(u.mr[0], 41u);
  char const *bytes = reinterpret_cast<char const *>(u.mr);
  EXPECT_EQ(std::string(bytes + 4), std::string(40, 'n'));
  EXPECT_EQ(u.mr[48 / 4], 0xabcdu);     // 4 + 41 rounded up to 8
  EXPECT_EQ(qb_msg_tag_words(t), 14u);

  ASSERT_EQ(attach(0x50000, 0x1000, 0x800), 0);   // a reserved region: no item, no name
  u.mr[0] = 7;
  u.mr[1] = 0x50000;
  s.rm_dispatch(qb_msg_tag(TAVO_PROTO_RM, 2, 0, 0), label, &u);
  EXPECT_EQ(u.mr[0], 1u);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(u.mr[2], 0xabcdu);
  u.mr[0] = 7;
  u.mr[1] = 0x90000;
  EXPECT_EQ(call(2, 0), -2);
}

TEST_F(Rm_protocol, DetachRepliesRangeAndTheClientSelector)
{
  ASSERT_EQ(attach(0x40000, 0x3000, 6), 0);
  u.mr[0] = 1;
  u.mr[1] = 0x41000;
  u.mr[2] = 0x1000;
  u.mr[3] = 0;
  EXPECT_EQ(call(4, 0), 2);
  EXPECT_EQ(u.mr[0], 0x41000u);
  EXPECT_EQ(u.mr[1], 0x1000u);
  EXPECT_EQ(u.mr[2], 0x7000u);
  u.mr[0] = 1;
  u.mr[1] = 0x40800;
  u.mr[2] = 0x1000;
  u.mr[3] = 0;
  EXPECT_EQ(call(4, 0), 1);             // shrunk: no selector
  EXPECT_EQ(u.mr[2], QB_INVALID_CAP);
}

} // namespace
