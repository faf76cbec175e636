// The signal requests of the task's threads, over a fake thread table, and the step an
// exception of a thread takes.
#include "fault_step.h"
#include "signal_requests.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using namespace Tavo;

enum : uint32_t { Local = 0x3e, Mapped = 0x38 };

struct Host : Signal_host {
  std::map<uint32_t, Itas_thread> threads;
  std::vector<Itas_thread *> kicked, removed;
  std::vector<uint32_t> added;  // new selector, utcb
  uint64_t now = 5000000;
  int timer_changes = 0;
  Itas_thread *find_thread(uint32_t sel) override {
    auto it = threads.find(sel);
    return it == threads.end() ? nullptr : &it->second;
  }
  int add_thread(Itas_thread &creator, Thread_item const &n, uint32_t utcb) override {
    threads[n.sel].blocked = creator.blocked;
    added.push_back(n.sel);
    added.push_back(utcb);
    return 0;
  }
  int remove_thread(Itas_thread &t) override {
    removed.push_back(&t);
    return 0;
  }
  void kick(Itas_thread &t) override { kicked.push_back(&t); }
  uint64_t now_us() override { return now; }
  void timer_changed(Itimer_state const &) override { ++timer_changes; }
};

struct SignalRequests : ::testing::Test {
  Host host;
  Signal_requests sr{ host };
  Thread_item const t1{ Local, 0x100 };
  void SetUp() override { host.threads[0x100]; }
  Signal_reply call(std::vector<uint32_t> mr, std::vector<Thread_item> items = {}) {
    return sr.dispatch(Signal_requests::Label, mr.data(), unsigned(mr.size()), items.data(), unsigned(items.size()));
  }
};

TEST_F(SignalRequests, RefusedRequests) {
  Thread_item const mapped{ Mapped, 0x100 };
  Thread_item const unknown{ Local, 0x200 };
  struct Case { std::vector<uint32_t> mr; std::vector<Thread_item> items; int result; };
  const Case cases[] = {
      { {}, {}, -1001 },
      { { 9 }, {}, -38 },
      { { 2, 10, 0, 0, 0, 0 }, {}, -1001 },       // sigaction needs 7 words
      { { 2, 9, 0, 0, 0, 0, 0 }, {}, -22 },
      { { 2, 66, 0, 0, 0, 0, 0 }, {}, -22 },
      { { 2, 10, 0, 0x1, 0, 0, 0 }, {}, 0 },
      { { 2, 10, 0, 0x100, 0, 0, 0 }, {}, -22 },  // a flag the task does not know
      { { 4, 0, 1, 0 }, {}, -1001 },              // no thread item
      { { 4, 0, 1, 0 }, { mapped }, -22 },
      { { 4, 0, 1, 0 }, { unknown }, -3 },
      { { 4, 3, 1, 0 }, { t1 }, -22 },
      { { 3, 0x1000, 0, 2047 }, { t1 }, -22 },
      { { 3, 0x1000, 1, 4096 }, { t1 }, -22 },
      { { 6, 1, 0, 0, 1, 0 }, {}, -22 },          // only the real-time timer
      { { 6, 0, 0, 0, 1, 1000000 }, {}, -22 },
      { { 7, 2 }, {}, -22 },
      { { 0, 0x5000 }, { t1, mapped }, -22 },     // the new thread is checked first
      { { 0, 0x5000 }, { unknown, mapped }, -22 },
      { { 0, 0x5000 }, { unknown, { Local, 0x300 } }, -3 },
      { { 1 }, { unknown }, -3 },
  };
  for (const Case &c : cases) {
    Signal_reply r = call(c.mr, c.items);
    EXPECT_EQ(r.label, c.result) << (c.mr.empty() ? -1 : int(c.mr[0])) << " case of " << c.mr.size() << " words";
  }
  EXPECT_EQ(sr.dispatch(0x4000, nullptr, 0, nullptr, 0).label, -39);
  std::vector<uint32_t> long_msg(62, 5);
  EXPECT_EQ(call(long_msg, { t1 }).label, -1001);
  EXPECT_TRUE(host.added.empty());
  EXPECT_TRUE(host.kicked.empty());
}

// A saved action put back as it came keeps its reset flag.
TEST_F(SignalRequests, ActionsComeBackWithTheirFlagsWhole) {
  ASSERT_EQ(call({ 2, 10, 0x8000, 0x80000004, 0x9000, 0x3, 0x1 }).label, 0);
  Signal_reply r = call({ 2, 10, 0, 0xffffffff, 0, 0, 0 });  // query
  ASSERT_EQ(r.label, 0);
  ASSERT_EQ(r.words, 5u);
  EXPECT_EQ((std::vector<uint32_t>(r.mr, r.mr + 5)), (std::vector<uint32_t>{ 0x8000, 0x80000004, 0x9000, 0x3, 0x1 }));
  EXPECT_EQ(sr.actions().get(10).flags, 0x80000004u) << "the query changed nothing";
}

TEST_F(SignalRequests, MaskChangesKickWhenASignalBecomesDeliverable) {
  Itas_thread &t = host.threads[0x100];
  ASSERT_EQ(call({ 4, 0, sig_bit(14) | sig_bit(9), 0 }, { t1 }).label, 0);
  EXPECT_EQ(t.blocked, sig_bit(14)) << "9 cannot be blocked";
  sr.task_queue().queue(Siginfo::make(14, 0, 0), 0, 0);
  Signal_reply p = call({ 5 }, { t1 });
  EXPECT_EQ(p.words, 2u);
  EXPECT_EQ(p.mr[0], uint32_t(sig_bit(14)));
  ASSERT_EQ(call({ 4, 0, sig_bit(2), 0 }, { t1 }).label, 0);  // block more: no kick
  EXPECT_TRUE(host.kicked.empty());
  Signal_reply r = call({ 4, 1, sig_bit(14), 0 }, { t1 });
  EXPECT_EQ(r.words, 2u);
  EXPECT_EQ(r.mr[0], uint32_t(sig_bit(14) | sig_bit(2)));
  EXPECT_EQ(host.kicked, (std::vector<Itas_thread *>{ &t }));
}

TEST_F(SignalRequests, AltStackAndTimer) {
  Signal_reply a = call({ 3, 0x10000, 0, 4096 }, { t1 });
  EXPECT_EQ((std::vector<uint32_t>(a.mr, a.mr + 3)), (std::vector<uint32_t>{ 0, 2, 0 }));
  Signal_reply b = call({ 3, 0, 0xffffffff, 0 }, { t1 });
  EXPECT_EQ((std::vector<uint32_t>(b.mr, b.mr + 3)), (std::vector<uint32_t>{ 0x10000, 0, 4096 }));

  ASSERT_EQ(call({ 6, 0, 1, 500000, 2, 0 }).label, 0);
  EXPECT_EQ(host.timer_changes, 1);
  host.now += 750000;
  Signal_reply g = call({ 7, 0 });
  ASSERT_EQ(g.words, 4u);
  EXPECT_EQ((std::vector<uint32_t>(g.mr, g.mr + 4)), (std::vector<uint32_t>{ 1, 500000, 1, 250000 }));
  Signal_reply off = call({ 6, 0, 0, 0, 0, 0 });
  EXPECT_EQ(off.mr[0], 1u);
  EXPECT_FALSE(sr.timer().armed());
  EXPECT_EQ(host.timer_changes, 2);
}

TEST_F(SignalRequests, ChildThreadsTakeTheCreatorsMask) {
  host.threads[0x100].blocked = sig_bit(14);
  ASSERT_EQ(call({ 0, 0x5000 }, { t1, { Local, 0x300 } }).label, 0);
  EXPECT_EQ(host.added, (std::vector<uint32_t>{ 0x300, 0x5000 }));
  EXPECT_EQ(host.threads[0x300].blocked, sig_bit(14));
  ASSERT_EQ(call({ 1 }, { { Local, 0x300 } }).label, 0);
  EXPECT_EQ(host.removed, (std::vector<Itas_thread *>{ &host.threads[0x300] }));
}

}  // namespace

namespace {

TEST(FaultStep, FaultsCannotBeIgnoredOrBlocked) {
  using namespace Tavo;
  enum : uint32_t { Trap = 0xb0001234 };
  Sig_actions actions;
  Sig_action handler{ 0x8000, 0, 0, 0 }, ignore{ Handler_ignore, 0, 0, 0 };
  ASSERT_EQ(actions.set(4, handler, nullptr), 0);
  ASSERT_EQ(actions.set(7, ignore, nullptr), 0);
  auto regs = [](uint32_t cls, uint32_t pc) {
    Exc_regs r{};
    r.err = cls << 26;
    r.ip = pc;
    r.pfa = 0x44;
    return r;
  };
  struct Case { uint32_t cls, pc; Sig_set blocked; Fault_step step; unsigned sig; };
  const Case cases[] = {
      { 0x24, Trap, 0, Fault_step::Signal_return, 0 },  // the trampoline's trap comes first
      { 0x3e, 0x1000, 0, Fault_step::Deliver_pending, 0 },
      { 0x07, 0x1000, 0, Fault_step::Unhandled_report, 0 },
      { 0x00, 0x1000, 0, Fault_step::Queue_and_deliver, 4 },
      { 0x00, 0x1000, sig_bit(4), Fault_step::Default_action, 4 },
      { 0x22, 0x1000, 0, Fault_step::Default_action, 7 },  // ignored
      { 0x24, 0x1000, 0, Fault_step::Queue_and_deliver, 11 },  // default: the caller queues and delivers
  };
  for (const Case &c : cases) {
    Exception_signal s{ Exception_signal::Unhandled, 0, 0, 0 };
    EXPECT_EQ(fault_step(regs(c.cls, c.pc), Trap, actions, c.blocked, &s), c.step) << std::hex << c.cls;
    EXPECT_EQ(s.signo, c.sig) << std::hex << c.cls;
  }
}

}  // namespace
