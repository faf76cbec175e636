// Name spaces through their protocol: query, register, unlink, dead capabilities,
// static entries, the remainder limit and the root task's own resolution.
#include <cstring>
#include <set>
#include <string>
#include "fake_kernel.h"
#include "heap.h"
#include "name_space.h"
#include "object_pool.h"
#include "vum_fixture.h"

using Vum::Name_space;

namespace {
// The kernel of these tests: capabilities in dead are gone, all others valid.
std::set<qb_cap_sel_t> dead;

qb_msg_tag_t kernel(Fake_kernel::Call const &c, qb_utcb_t *)
{
  if (c.proto() == QB_PROTO_TASK && c.mr.at(0) == 2)
    return qb_msg_tag(dead.count(c.mr.at(1) & QB_CAP_MASK) ? 0 : 1, 0, 0, 0);
  return qb_msg_tag(0, 0, 0, 0);
}

struct Ns : Vum_test
{
  Vum::Q_alloc *heap;
  Name_space *ns;
  void SetUp() override
  {
    Vum_test::SetUp();
    dead.clear();
    Fake_kernel::answer = kernel;
    heap = new Vum::Q_alloc(nullptr, 0);
    ns = new (*heap) Name_space();
    Vum::Object_pool::get().register_object(ns);
  }
  void TearDown() override
  {
    delete ns;
    EXPECT_EQ(heap->pages(), 0u) << "entries and names all freed";
    delete heap;
    Vum_test::TearDown();
  }

  // One request through dispatch; rights: the label's two low bits.
  qb_msg_tag_t call(std::vector<qb_umword_t> words, unsigned rights = 3, int proto = TAVO_PROTO_NAMESPACE,
                    std::vector<qb_umword_t> item = {})
  {
    qb_utcb_t *u = qb_utcb();
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(words.begin(), words.end(), u->mr);
    std::copy(item.begin(), item.end(), u->mr + words.size());
    return Vum::Object_pool::get().handle(qb_msg_tag(proto, unsigned(words.size()), unsigned(item.size() / 2), 0),
                                          qb_umword_t(uintptr_t(ns)) | rights, u);
  }
  static std::vector<qb_umword_t> with_name(std::vector<qb_umword_t> head, std::string const &n)
  {
    head.push_back(qb_umword_t(n.size()));
    std::vector<qb_umword_t> w((n.size() + 3) / 4);
    if (!n.empty())
      std::memcpy(w.data(), n.data(), n.size());
    head.insert(head.end(), w.begin(), w.end());
    return head;
  }
  qb_msg_tag_t query(std::string const &n) { return call(with_name({ 0 }, n)); }
  qb_msg_tag_t reg(std::string const &n, unsigned flags, std::vector<qb_umword_t> item = {}, unsigned rights = 3)
  { return call(with_name({ 1, flags }, n), rights, TAVO_PROTO_NAMESPACE, item); }
  qb_msg_tag_t unlink(std::string const &n, unsigned rights = 3) { return call(with_name({ 3 }, n), rights); }
  std::string rest() { return std::string(reinterpret_cast<char *>(&qb_utcb()->mr[2]), qb_utcb()->mr[1]); }
  qb_umword_t item_fpage(qb_msg_tag_t t) { return qb_utcb()->mr[qb_msg_tag_words(t) + 1]; }
};
}

TEST_F(Ns, QueryAnswersRestAndRights)
{
  ns->add_static_cap("rom", 0x7000, 0x805);
  ns->add_static_cap("log", 0x5000, 0x805);
  ns->add_static_cap("mem", 0x8000, 0x80d);
  EXPECT_FALSE(ns->add_static_cap("log", 0x9000, 0x805)) << "a name is entered once";

  qb_msg_tag_t t = query("rom/tesk");
  EXPECT_EQ(qb_msg_tag_label(t), 0x20);
  EXPECT_EQ(rest(), "tesk");
  EXPECT_EQ(item_fpage(t), 0x7000u | 0x30 | 0x5);
  t = query("log");
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(rest(), "");
  EXPECT_EQ(item_fpage(t), 0x5000u | 0x35);
  EXPECT_EQ(item_fpage(query("mem")), 0x8000u | 0x35) << "0x80d: read and write, no S";
  ns->add_static_cap("s", 0x9000, 0x806);
  EXPECT_EQ(item_fpage(query("s")), 0x9000u | 0x36) << "S without W";
  EXPECT_EQ(qb_msg_tag_label(query("nope")), -2);
  EXPECT_EQ(qb_msg_tag_label(query("lo")), -2);
  EXPECT_EQ(qb_msg_tag_label(query("logx")), -2);
}

TEST_F(Ns, RegisterReplaceAndUnlink)
{
  EXPECT_EQ(qb_msg_tag_label(reg("a", 5, { 0x38, 0 })), 0);
  Vum::Entry *e = ns->find(Vum::Text{ "a", 1 });
  ASSERT_NE(e, nullptr);
  qb_cap_sel_t const first = e->cap();
  EXPECT_EQ(e->flags(), 0x105u | 0x400);
  EXPECT_EQ(qb_msg_tag_label(reg("a", 5, { 0x38, 0 })), -17);
  EXPECT_EQ(qb_msg_tag_label(reg("a", 0x205, { 0x38, 0 })), 0) << "0x200 replaces";
  EXPECT_NE(ns->find(Vum::Text{ "a", 1 })->cap(), first);
  EXPECT_FALSE(Vum::Object_pool::get().cap_alloc().is_allocated(qb_cap_index(first) - 0x101))
      << "the replaced entry's slot is free again";

  struct Case { std::string name; unsigned rights; std::vector<qb_umword_t> item; int label; };
  Case const cases[] = {
    { "a/b", 3, { 0x38, 0 }, -22 },
    { "", 3, {}, -22 },
    { "x", 3, { 0x3e, 0 }, -22 },
    { "x", 3, { 0x3c, 2 }, -22 },
    { "x", 3, { 0x2a, 0 }, -22 },
    { "x", 2, { 0x38, 0 }, -1 },
  };
  for (Case const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(reg(c.name, 5, c.item, c.rights)), c.label) << c.name;
  EXPECT_EQ(ns->find(Vum::Text{ "x", 1 }), nullptr) << "refused registrations leave nothing";

  EXPECT_EQ(qb_msg_tag_label(unlink("a", 2)), -1);
  EXPECT_EQ(qb_msg_tag_label(unlink("a")), 0);
  EXPECT_EQ(qb_msg_tag_label(unlink("a")), -2);
  ns->add_static_cap("kip", 0x14000, 0x805);
  EXPECT_EQ(qb_msg_tag_label(unlink("kip")), -13);
}

TEST_F(Ns, PlaceholdersAndDeadCapabilities)
{
  EXPECT_EQ(qb_msg_tag_label(reg("later", 5)), 0);
  EXPECT_EQ(qb_msg_tag_label(query("later")), -11);
  EXPECT_EQ(qb_msg_tag_label(reg("later", 5, { 0x38, 0 })), 0) << "a placeholder is filled";
  qb_cap_sel_t c = ns->find(Vum::Text{ "later", 5 })->cap();
  EXPECT_EQ(qb_msg_tag_label(query("later")), 0);
  dead.insert(c);
  EXPECT_EQ(qb_msg_tag_label(query("later")), -2);
  EXPECT_EQ(ns->find(Vum::Text{ "later", 5 }), nullptr) << "a dead entry is dropped";

  ns->add_static_cap("telv", 0xa000, 0x80d);
  dead.insert(0xa000);
  EXPECT_EQ(qb_msg_tag_label(query("telv")), -2);
  EXPECT_NE(ns->find(Vum::Text{ "telv", 4 }), nullptr) << "a static one stays";
}

TEST_F(Ns, RemainderThatLeavesNoRoomForTheItem)
{
  ns->add_static_cap("rom", 0x7000, 0x805);
  EXPECT_EQ(qb_msg_tag_label(query("rom/" + std::string(236, 'x'))), 0x20);
  EXPECT_EQ(qb_msg_tag_label(query("rom/" + std::string(237, 'x'))), -1002);
}

TEST_F(Ns, MalformedRequests)
{
  EXPECT_EQ(qb_msg_tag_label(call({})), -1001);
  EXPECT_EQ(qb_msg_tag_label(call({ 0, 9, 0 })), -1001) << "name past the message";
  EXPECT_EQ(qb_msg_tag_label(call({ 0, ~0u })), -1001);
  EXPECT_EQ(qb_msg_tag_label(call({ 2 })), -38);
  EXPECT_EQ(qb_msg_tag_label(call({ 0 }, 3, 0x4000)), -39);
  EXPECT_EQ(qb_msg_tag_label(call({ 1, 0 }, 3, QB_PROTO_META)), 0);
  EXPECT_EQ(qb_utcb()->mr[0], unsigned(TAVO_PROTO_NAMESPACE));
  EXPECT_STREQ(reinterpret_cast<char *>(&qb_utcb()->mr[2]), "N4Tavo9NamespaceE");
}

TEST_F(Ns, ObjectEntriesResolveAndDie)
{
  Name_space *sub = new (*heap) Name_space();
  Vum::Object_pool::get().register_object(sub);
  ns->add_static_obj("rom", sub, 0);
  // A client registers an object of the root task by its gate label (read-only).
  EXPECT_EQ(qb_msg_tag_label(reg("alias", 5, { 0x3c, qb_umword_t(uintptr_t(sub)) })), 0);
  EXPECT_EQ(ns->find(Vum::Text{ "alias", 5 })->flags(), 0x304u) << "no write right in the label";
  EXPECT_EQ(ns->resolve(Vum::Text{ "rom", 3 }), sub);
  EXPECT_EQ(ns->resolve(Vum::Text{ "rom/x", 5 }), nullptr);
  Vum::debug_level = 0x400;
  Vum_output::reset();
  sub->add_static_obj("x", sub, 0);
  EXPECT_EQ(ns->resolve(Vum::Text{ "rom/x", 5 }), sub);
  EXPECT_EQ(Vum_output::out.substr(0, 34), "VUM[ns]: resolve 'rom/x':  'rom' '");
  delete sub;
  EXPECT_EQ(qb_msg_tag_label(query("rom")), -11) << "an object entry whose object is gone";
  EXPECT_EQ(ns->resolve(Vum::Text{ "rom", 3 }), nullptr);
}
