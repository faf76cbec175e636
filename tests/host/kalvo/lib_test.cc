// The user-side library pieces: the AVL tree, the output stream, type records and the
// kernel-call bindings (message layouts checked through the fake kernel).
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include "cxx/avl_tree.h"
#include "fake_kernel.h"
#include "log_streams.h"
#include "sys/debugger.h"
#include "sys/sys.h"
#include "sys/type_info.h"

namespace {

struct Int_node : cxx::Avl_tree_node
{
  int key;
};

struct Int_traits
{
  static int compare(int k, Int_node const &n) { return k < n.key ? -1 : k > n.key ? 1 : 0; }
  static int key(Int_node const &n) { return n.key; }
};

using Int_tree = cxx::Avl_tree<Int_node, int, Int_traits>;

std::vector<int> keys_of(Int_tree const &t)
{
  std::vector<int> v;
  t.for_each([&](Int_node *n) { v.push_back(n->key); });
  return v;
}

// Random inserts and removals against std::set: same contents in order, and every
// balance byte and height difference right after each step.
TEST(AvlTree, StaysBalancedAndOrderedUnderRandomInsertAndRemove)
{
  std::vector<Int_node> nodes(512);
  for (int i = 0; i < 512; ++i)
    nodes[i].key = i;
  Int_tree tree;
  std::set<int> ref;
  std::mt19937 rng(7);
  for (int step = 0; step < 6000; ++step)
    {
      int k = int(rng() % 512);
      if (rng() % 2)
        {
          EXPECT_EQ(tree.insert(&nodes[k]), ref.insert(k).second);
        }
      else
        {
          Int_node *got = tree.remove(k);
          EXPECT_EQ(got != nullptr, ref.erase(k) == 1);
          EXPECT_TRUE(!got || got->key == k);
        }
      bool ok = true;
      int h = tree.check_height(&ok);
      ASSERT_TRUE(ok) << "step " << step;
      ASSERT_LE(h, 1.45 * std::log2(ref.size() + 2) + 1) << "step " << step;
    }
  EXPECT_EQ(keys_of(tree), std::vector<int>(ref.begin(), ref.end()));
  for (int k = 0; k < 512; ++k)
    EXPECT_EQ(tree.find(k) != nullptr, ref.count(k) == 1);
}

TEST(AvlTree, WalksBothWaysAndRemoveAllDisposesEveryNode)
{
  std::vector<Int_node> nodes(100);
  Int_tree tree;
  for (int i = 0; i < 100; ++i)
    {
      nodes[i].key = (i * 37) % 100;
      ASSERT_TRUE(tree.insert(&nodes[i]));
    }
  EXPECT_EQ(tree.find_first([](Int_node *n) { return n->key % 10 == 7; })->key, 7);
  EXPECT_EQ(tree.find_last([](Int_node *n) { return n->key % 10 == 7; })->key, 97);
  EXPECT_EQ(tree.find_first([](Int_node *) { return false; }), nullptr);

  std::set<int> disposed;
  tree.remove_all([&](Int_node *n) { disposed.insert(n->key); n->left = n->right = nullptr; });
  EXPECT_EQ(disposed.size(), 100u);
  EXPECT_TRUE(tree.empty());
}

TEST(BasicOstream, PrintsNumbersInItsBaseAndNullStrings)
{
  Capture c;
  Qb::Basic_ostream s(&c);
  s << 0 << " " << -42 << " " << 4294967295u << " " << LLONG_MIN << " "
    << Qb::hex << 255 << " " << -255 << " " << 0x80002000u << Qb::dec << " " << 10 << " "
    << static_cast<char const *>(nullptr) << 'x';
  EXPECT_EQ(c.text, "0 -42 4294967295 -9223372036854775808 ff -ff 80002000 10 (NULL)x");
  s.set_base(Qb::Basic_ostream::Base_manip{ 0 });   // no digits for base 0: ignored
  c.text.clear();
  s << 12;
  EXPECT_EQ(c.text, "12");
}

TEST(TypeInfo, HasProtoSearchesBasesDepthFirstAndNeverMatchesZero)
{
  Qb::Type_info const leaf{ -15, 0, nullptr };
  Qb::Type_info const none{ 0, 0, nullptr };
  Qb::Type_info const *const mid_bases[] = { &none, &leaf };
  Qb::Type_info const mid{ 0, 2, mid_bases };
  Qb::Type_info const *const top_bases[] = { &mid };
  Qb::Type_info const top{ -6, 1, top_bases };
  EXPECT_TRUE(top.has_proto(-6));
  EXPECT_TRUE(top.has_proto(-15));
  EXPECT_FALSE(top.has_proto(-21));
  EXPECT_FALSE(top.has_proto(0));
  EXPECT_FALSE(mid.has_proto(0));
}

class Sys : public ::testing::Test
{
protected:
  void SetUp() override { Fake_kernel::reset(); }
};

TEST_F(Sys, SetObjectNameSendsNameAndCapabilityToTheDebugger)
{
  qb_msg_tag_t t = qb_debugger_set_object_name(0x2000, "root factory", qb_utcb());
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  auto const &c = Fake_kernel::calls[0];
  EXPECT_EQ(c.sel, 0xa000u | QB_OP_CALL);
  EXPECT_EQ(c.proto(), -23);
  ASSERT_EQ(qb_msg_tag_words(c.tag), 5u);   // op and 13 bytes of name in 4 words
  EXPECT_EQ(qb_msg_tag_items(c.tag), 1u);
  EXPECT_EQ(c.mr[0], 0x100u);
  EXPECT_STREQ(reinterpret_cast<char const *>(&c.mr[1]), "root factory");
  EXPECT_EQ(c.mr[5], 8u);
  EXPECT_EQ(c.mr[6], 0x2037u);
}

TEST_F(Sys, SetObjectNameRefusesInvalidSelectorsAndNamesThatDoNotFit)
{
  EXPECT_EQ(qb_msg_tag_label(qb_debugger_set_object_name(QB_INVALID_CAP, "x", qb_utcb())), -22);
  std::string fits(QB_DEBUGGER_NAME_MAX, 'n'), too_long(QB_DEBUGGER_NAME_MAX + 1, 'n');
  EXPECT_EQ(qb_msg_tag_label(qb_debugger_set_object_name(0x1000, too_long.c_str(), qb_utcb())), -1002);
  EXPECT_TRUE(Fake_kernel::calls.empty());
  qb_debugger_set_object_name(0x1000, fits.c_str(), qb_utcb());
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  auto const &t = Fake_kernel::calls[0].tag;
  EXPECT_LE(qb_msg_tag_words(t) + 2 * qb_msg_tag_items(t), unsigned(QB_MSG_DATA_WORDS));
}

TEST_F(Sys, ImageInfoCutsLongNamesToFitTheMessage)
{
  std::string name(300, 'k');
  qb_debugger_add_image_info(0x1000, 0x81000000, name.c_str(), qb_utcb());
  auto const &c = Fake_kernel::calls.at(0);
  EXPECT_EQ(c.mr[0], 0x107u);
  EXPECT_EQ(c.mr[1], 0x81000000u);
  EXPECT_EQ(std::strlen(reinterpret_cast<char const *>(&c.mr[2])), size_t(QB_DEBUGGER_IMAGE_NAME_MAX));
  EXPECT_EQ(qb_msg_tag_words(c.tag) + 2 * qb_msg_tag_items(c.tag), unsigned(QB_MSG_DATA_WORDS));
  EXPECT_EQ(c.mr.back(), 0x1037u);
}

TEST_F(Sys, RunThreadSendsParametersAndTheThread)
{
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag(-22, 0, 0, 0); };
  // The selector's rights and flag bits 4-7 travel in the item.
  qb_msg_tag_t t = qb_scheduler_run_thread(0x7000, 0x3000 | 0x17, { 0xff000000, 1, 255, 0 });
  EXPECT_EQ(t.raw, 0xffea0000u);
  auto const &c = Fake_kernel::calls.at(0);
  EXPECT_EQ(c.sel, 0x7000u | QB_OP_CALL);
  EXPECT_EQ(c.proto(), -14);
  EXPECT_EQ(c.mr, (std::vector<qb_umword_t>{ 1, 0xff000000, 1, 255, 0, 0x18, 0x3037 }));
  // A plain selector still sends the read right, without which nothing is mapped to a
  // scheduler that receives the thread (a proxy).
  qb_scheduler_run_thread(0x7000, 0x3000, { 0xff000000, 1, 255, 0 });
  EXPECT_EQ(Fake_kernel::calls.at(1).mr.back(), 0x3034u);

  // Too many items claimed, a failed IPC (unchanged), an invalid thread (no call).
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag_from_raw(0x00000800); };
  EXPECT_EQ(qb_scheduler_run_thread(0x7000, 0x3007, {}).raw, 0xfc170000u);
  Fake_kernel::answer = [](auto const &, qb_utcb_t *) { return qb_msg_tag_from_raw(0x8000); };
  EXPECT_EQ(qb_scheduler_run_thread(0x7000, 0x3007, {}).raw, 0x8000u);
  std::size_t const sent = Fake_kernel::calls.size();
  EXPECT_EQ(qb_scheduler_run_thread(0x7000, QB_INVALID_CAP, {}).raw, 0xfc150000u);
  EXPECT_EQ(Fake_kernel::calls.size(), sent);
}

TEST_F(Sys, EnterKdebugPrintsThenRaisesAnExceptionOnItself)
{
  std::string text(300, 'a');
  EXPECT_THROW(qb_enter_kdebug_text(text.c_str()), Fake_kernel::Stopped);
  ASSERT_EQ(Fake_kernel::calls.size(), 2u);
  EXPECT_EQ(Fake_kernel::calls[0].sel, 0x5000u | QB_OP_SEND);
  EXPECT_EQ(Fake_kernel::calls[0].text(), std::string(244, 'a'));
  EXPECT_EQ(Fake_kernel::calls[0].tag.raw, 0xfff3203fu);
  auto const &x = Fake_kernel::calls[1];
  EXPECT_EQ(x.sel, 0xfffff803u);
  EXPECT_EQ(x.mr, (std::vector<qb_umword_t>{ 0x20001, ~0u, ~0u }));
}

TEST_F(Sys, LogBackendSendsPiecesAndKeepsTheMessageBeingServed)
{
  for (unsigned i = 0; i < 64; ++i)
    Fake_kernel::utcb.mr[i] = 0x1000 + i;
  std::string text(500, 'z');
  text[243] = '<';
  text[244] = '>';
  Qb::Log_backend b;
  b.write(text.data(), text.size());
  auto calls = Fake_kernel::calls_to(QB_BASE_LOG_CAP);
  ASSERT_EQ(calls.size(), 3u);
  unsigned const sizes[] = { 244, 244, 12 };
  for (unsigned i = 0; i < 3; ++i)
    {
      EXPECT_EQ(calls[i].mr[1], sizes[i]);
      EXPECT_EQ(qb_msg_tag_words(calls[i].tag), 2 + (sizes[i] + 3) / 4);
      EXPECT_EQ(qb_msg_tag_flags(calls[i].tag), QB_MSG_TAG_NO_SWITCH);
      EXPECT_EQ(calls[i].proto(), -13);
      EXPECT_EQ(calls[i].sel, 0x5000u | QB_OP_SEND);
    }
  EXPECT_EQ(calls[0].text().back(), '<');
  EXPECT_EQ(calls[1].text().front(), '>');
  EXPECT_EQ(Fake_kernel::log_text(), text);
  for (unsigned i = 0; i < 64; ++i)
    EXPECT_EQ(Fake_kernel::utcb.mr[i], 0x1000 + i);
}

} // namespace
