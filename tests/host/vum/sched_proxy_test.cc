// Scheduler proxies over a fake kernel scheduler with four CPUs: what info answers,
// how run_thread's CPU set and priority reach the kernel, the interrupt interface,
// and the hot-plug server's start-up messages.
#include "fake_kernel.h"
#include "heap.h"
#include "sched_proxy.h"
#include "sys/sys.h"
#include "vum_fixture.h"

using Vum::Sched_proxy;

namespace {

qb_umword_t online = 0xf;
int sched_label = 0;
unsigned sched_words = 3;

qb_msg_tag_t kernel(Fake_kernel::Call const &c, qb_utcb_t *u)
{
  if (c.proto() == QB_PROTO_SCHEDULER && c.mr.at(0) == 0)
    {
      u->mr[0] = c.mr.at(1) == 0 ? online : 0;
      u->mr[1] = 4;
      u->mr[2] = 0x77;
      return qb_msg_tag(sched_label, sched_words, 0, 0);
    }
  return qb_msg_tag(0, 0, 0, 0);
}

struct Proxy : Vum_test
{
  Vum::Q_alloc *heap;
  Sched_proxy *p;
  qb_utcb_t *u = &Fake_kernel::utcb;

  void SetUp() override
  {
    Vum_test::SetUp();
    online = 0xf;
    sched_label = 0;
    sched_words = 3;
    Fake_kernel::answer = kernel;
    Sched_proxy::ncpus = 4;
    Sched_proxy::info_word2 = 0x77;
    heap = new Vum::Q_alloc(nullptr, ~size_t(0));
    p = new (*heap) Sched_proxy(*heap);
    p->set_prio(255, 0);
  }
  void TearDown() override
  {
    delete p;
    EXPECT_EQ(heap->pages(), 0u) << "the bitmaps go back to the creator's heap";
    delete heap;
    Vum_test::TearDown();
  }

  qb_msg_tag_t call(int proto, std::vector<qb_umword_t> words, std::vector<qb_umword_t> item = {})
  {
    for (unsigned i = 0; i < words.size(); ++i)
      u->mr[i] = words[i];
    for (unsigned i = 0; i < item.size(); ++i)
      u->mr[words.size() + i] = item[i];
    return p->dispatch(qb_msg_tag(proto, unsigned(words.size()), unsigned(item.size() / 2), 0), 0, u);
  }
  // The run_thread the proxy forwarded: {offset, map, priority, quantum}.
  std::vector<qb_umword_t> forwarded()
  {
    auto calls = Fake_kernel::calls_to(QB_BASE_SCHEDULER_CAP);
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->proto() == QB_PROTO_SCHEDULER && it->mr.at(0) == 1)
        return { it->mr.at(1), it->mr.at(2), it->mr.at(3), it->mr.at(4) };
    return {};
  }
  std::vector<qb_umword_t> const thread_item{ QB_RCV_ITEM_CAP_MAPPED, 0 };
};

} // namespace

TEST_F(Proxy, InfoAnswersTheAllowedOnlineCpus)
{
  uint32_t const cpus_1_2 = 0x6;
  p->set_allowed(&cpus_1_2, 1);
  qb_msg_tag_t r = call(QB_PROTO_SCHEDULER, { 0, 0 });
  ASSERT_EQ(qb_msg_tag_label(r), 0);
  ASSERT_EQ(qb_msg_tag_words(r), 3u);
  EXPECT_EQ(u->mr[0], 0x6u);
  EXPECT_EQ(u->mr[1], 4u);
  EXPECT_EQ(u->mr[2], 0x77u) << "the kernel's third word passes unchanged";

  EXPECT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 0, 1u << 24 })), 0);
  EXPECT_EQ(u->mr[0], 0x3u) << "in pairs: {0,1} and {2,3} each have an allowed CPU";
  EXPECT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 0, 4 })), -34);
  EXPECT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 0 })), -1001);
}

TEST_F(Proxy, RunThreadTranslatesCpusAndPriority)
{
  uint32_t const cpus_1_2 = 0x6;
  p->set_allowed(&cpus_1_2, 1);
  p->set_prio(100, 10);
  ASSERT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 1, 0, 0xf, 95, 7 }, thread_item)), 0);
  EXPECT_EQ(forwarded(), (std::vector<qb_umword_t>{ 1, 0x3, 100, 7 })) << "capped at the limit";
  ASSERT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 1, 0, 0xf, 20, 0 }, thread_item)), 0);
  EXPECT_EQ(forwarded()[2], 30u) << "raised by the base";

  uint32_t const none = 0;
  p->set_allowed(&none, 1);
  ASSERT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, { 1, 2, 0xf, 0, 0 }, thread_item)), 0);
  EXPECT_EQ(forwarded(), (std::vector<qb_umword_t>{ 2, 0, 10, 0 })) << "no CPU: map 0";
}

TEST_F(Proxy, RunThreadRefusals)
{
  struct Case
  {
    std::vector<qb_umword_t> words, item;
    int label;
  } const cases[] = {
    { { 1, 0, 1, 0, 0 }, { QB_RCV_ITEM_CAP_LOCAL_ID, 0x1234 }, -22 },  // one of our own objects
    { { 1, 0, 1, 0, 0 }, {}, -1001 },                                 // no thread
    { { 1, 0, 1, 0 }, { QB_RCV_ITEM_CAP_MAPPED, 0 }, -1001 },          // no quantum
    { { 2, 0 }, {}, -1001 },
    { { 2, 0, 0 }, {}, -38 },
    { { 9 }, {}, -38 },
  };
  for (auto const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(call(QB_PROTO_SCHEDULER, c.words, c.item)), c.label) << c.words[0];
  EXPECT_TRUE(forwarded().empty());
}

TEST_F(Proxy, InterruptInterface)
{
  struct Case
  {
    std::vector<qb_umword_t> words, item;
    int label;
  } const cases[] = {
    { { 0, 0 }, { QB_RCV_ITEM_CAP_MAPPED, 0 }, -12 },   // no receive slot to keep it in
    { { 0, 1 }, { QB_RCV_ITEM_CAP_MAPPED, 0 }, -22 },
    { { 0, 0 }, { QB_RCV_ITEM_LOCAL_ID, 0 }, -22 },
    { { 1, 0 }, { QB_RCV_ITEM_CAP_MAPPED, 0 }, 0 },
    { { 1, 3 }, { QB_RCV_ITEM_CAP_MAPPED, 0 }, -22 },
    { { 3, 0, 0 }, {}, -1001 },
    { { 3, 0, 0, 0 }, {}, -22 },
    { { 4 }, {}, -QB_ENOREPLY },
    { { 6, 0, 0 }, {}, 0 },
    { { 7 }, {}, -38 },
  };
  for (auto const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(call(QB_PROTO_ICU, c.words, c.item)), c.label) << c.words[0];
  qb_msg_tag_t r = call(QB_PROTO_ICU, { 2 });
  ASSERT_EQ(qb_msg_tag_words(r), 3u);
  EXPECT_EQ(u->mr[1], 1u) << "one interrupt";
  EXPECT_EQ(qb_msg_tag_label(call(-77, { 0 })), -39);
}

TEST_F(Proxy, HotplugRescansTheOnlineSet)
{
  online = 0x5;
  Sched_proxy::cpus_changed();
  call(QB_PROTO_SCHEDULER, { 0, 0 });
  EXPECT_EQ(u->mr[0], 0x5u);
  sched_label = -5;
  Sched_proxy::cpus_changed();
  call(QB_PROTO_SCHEDULER, { 0, 0 });
  EXPECT_EQ(u->mr[0], 0u) << "a refused query leaves no CPU online";
}

TEST_F(Proxy, HotplugStartMessages)
{
  struct Case
  {
    int label;
    unsigned words;
    unsigned ncpus;
    char const *text;
  } const cases[] = {
    { -5, 3, 0, "Could not query scheduler: -5\n" },
    { 0, 1, 0, "Could not query scheduler: -1001\n" },
    { 0, 2, 4, "Could not query scheduler: -1001\n" },
  };
  Vum::debug_level = Vum::Dbg::Info;
  for (auto const &c : cases)
    {
      Vum_output::reset();
      sched_label = c.label;
      sched_words = c.words;
      Sched_proxy::ncpus = 9;
      Vum::Cpu_hotplug_server::get().init();
      EXPECT_EQ(Sched_proxy::ncpus, c.ncpus) << c.label << " " << c.words;
      EXPECT_NE(Vum_output::out.find(c.text), std::string::npos) << Vum_output::out;
    }
  Sched_proxy::ncpus = 4;
}
