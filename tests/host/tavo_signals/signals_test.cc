// The runtime's signal logic without the transport.
#include "exception_signal_map.h"
#include "interval_timer_state.h"
#include "remote_read.h"
#include "sig_actions.h"
#include "signal_frame.h"
#include "signal_queue.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace Tavo;

int queue(Signal_queue &q, unsigned sig, uint32_t err = 0) {
  return q.queue(Siginfo::make(sig, 0, 0), err, 0);
}

std::vector<unsigned> drain(Signal_queue &q, Sig_set blocked, bool sync_first) {
  std::vector<unsigned> order;
  while (Sig_entry *e = q.take(blocked, sync_first)) {
    order.push_back(e->info.signo());
    delete e;
  }
  return order;
}

TEST(SignalQueue, MergesBelow32AndQueuesUpTo32Above) {
  Signal_queue q;
  EXPECT_EQ(queue(q, 14), 1);
  EXPECT_EQ(queue(q, 14), 1) << "a second instance merges";
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(queue(q, 34, i), 1);
  EXPECT_EQ(queue(q, 34), 0) << "the 33rd is refused";
  EXPECT_EQ(queue(q, 40), 0) << "the limit counts every signal from 32 up";
  EXPECT_EQ(q.pending(), sig_bit(14) | sig_bit(34));
  Sig_entry *e = q.take(sig_bit(14), false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->info.signo(), 34u);
  EXPECT_EQ(e->error, 0u) << "equal numbers in arrival order";
  delete e;
  EXPECT_TRUE(q.pending() & sig_bit(34)) << "31 entries of 34 remain";
  EXPECT_EQ(queue(q, 40), 1) << "room again after a delivery";
  auto rest = drain(q, 0, false);
  EXPECT_EQ(rest.front(), 14u);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 14u), 1) << "the merged signal runs once";
  EXPECT_EQ(rest.back(), 40u);
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_EQ(q.realtime_count(), 0u);
}

TEST(SignalQueue, TakesByNumberSynchronousFirstAndSkipsBlocked) {
  struct Case { std::vector<unsigned> queued; Sig_set blocked; bool sync; std::vector<unsigned> order; };
  const Case cases[] = {
      {{14, 2, 11, 33}, 0, false, {2, 11, 14, 33}},
      {{14, 2, 11, 33}, 0, true, {11, 2, 14, 33}},
      {{14, 2, 11, 4}, sig_bit(4), true, {11, 2, 14}},
      {{14, 2}, sig_bit(2) | sig_bit(14), true, {}},
  };
  for (const Case &c : cases) {
    Signal_queue q;
    for (unsigned s : c.queued)
      queue(q, s);
    EXPECT_EQ(drain(q, c.blocked, c.sync), c.order);
    EXPECT_EQ(q.has_deliverable(c.blocked), false);
  }
}

TEST(SigActions, ChecksSignalsFlagsAndKeepsTheOldFlags) {
  Sig_actions a;
  Sig_action old;
  Sig_action h{0x8000, Sa_resethand | Sa_onstack, 0, sig_bit(2)};
  for (unsigned bad : {0u, 9u, 19u, 66u})
    EXPECT_EQ(a.set(bad, h, &old), -22) << bad;
  EXPECT_EQ(a.set(10, Sig_action{0x8000, 0x04000000, 0, 0}, &old), -22) << "restorer flag";
  EXPECT_EQ(a.set(10, h, &old), 0);
  EXPECT_EQ(old.handler, 0u);
  EXPECT_EQ(a.set(65, h, &old), 0) << "65 exists in the table";
  Sig_action query{0, 0xffffffffu, 0, 0};
  EXPECT_EQ(a.set(10, query, &old), 0);
  EXPECT_EQ(old.handler, 0x8000u);
  EXPECT_EQ(old.flags, Sa_resethand | Sa_onstack) << "saving and restoring keeps the reset flag";
  EXPECT_EQ(a.get(10).handler, 0x8000u) << "a query changes nothing";
}

TEST(SigActions, MasksAndAlternateStacks) {
  Sig_set m = 0;
  EXPECT_EQ(change_mask(&m, 0, sig_bit(14) | sig_bit(9) | sig_bit(19)), 0);
  EXPECT_EQ(m, sig_bit(14));
  EXPECT_EQ(change_mask(&m, 2, ~Sig_set(0)), 0);
  EXPECT_EQ(m, ~Unblockable);
  EXPECT_EQ(change_mask(&m, 1, sig_bit(14)), 0);
  EXPECT_FALSE(m & sig_bit(14));
  Sig_set before = m;
  EXPECT_EQ(change_mask(&m, 3, 0), -22);
  EXPECT_EQ(change_mask(&m, -1, 0), 0);
  EXPECT_EQ(m, before);

  Alt_stack s;
  EXPECT_FALSE(s.enabled());
  EXPECT_EQ(s.set(0x10000, 0, 2047), -22);
  EXPECT_EQ(s.set(0x10000, 1, 8192), -22);
  EXPECT_EQ(s.set(0xfffff000, 0, 8192), -22) << "an end past the address space";
  EXPECT_FALSE(s.enabled());
  EXPECT_EQ(s.set(0x10000, 0, 2048), 0);
  EXPECT_TRUE(s.enabled());
  EXPECT_EQ(s.set(0, 0xffffffffu, 0), 0);
  EXPECT_EQ(s.sp, 0x10000u) << "a query changes nothing";
  EXPECT_EQ(s.set(0, 2, 0), 0);
  EXPECT_FALSE(s.enabled());
}

TEST(SignalFrame, PlacesTheFrameOnTheRightStack) {
  Alt_stack alt;
  alt.set(0x40000, 0, 8192);
  Sig_action on_alt{0x8000, Sa_onstack, 0, 0}, plain{0x8000, 0, 0, 0};
  EXPECT_EQ(Signal_frame::stack_for(0x7fff0, on_alt, alt), 0x42000u);
  EXPECT_EQ(Signal_frame::address_below(0x42000), (0x42000u - 1264) & ~7u);
  uint32_t first = Signal_frame::address_below(0x42000);
  EXPECT_EQ(Signal_frame::stack_for(first, on_alt, alt), first) << "nested: below the first frame";
  EXPECT_EQ(Signal_frame::stack_for(0x7fff0, plain, alt), 0x7fff0u);
  Alt_stack off;
  EXPECT_EQ(Signal_frame::stack_for(0x7fff0, on_alt, off), 0x7fff0u);
  EXPECT_EQ(Signal_frame::address_below(0x7fff3), (0x7fff3u - 1264) & ~7u);
  EXPECT_EQ(Signal_frame::address_below(1000), 0u) << "a wrap is an overflow";
}

TEST(SignalFrame, RewritesRegistersAndRestoresThemOnReturn) {
  Exc_regs regs{};
  for (unsigned i = 0; i < 13; ++i)
    regs.r[i] = 0x100 + i;
  regs.sp = 0x7fff0;
  regs.ulr = 0x1234;
  regs.ip = 0x8888;
  regs.cpsr = 0x60000010;
  Sig_entry e;
  e.info = Siginfo::make(11, 2, 0xdead);
  e.error = 0x92000046;
  e.fault_addr = 0xdead;
  unsigned char utcb[512], back[512];
  for (int i = 0; i < 512; ++i)
    utcb[i] = (unsigned char)i;
  std::vector<unsigned char> frame(Signal_frame::Size, 0xee);
  Sig_set blocked = sig_bit(14) | (Sig_set(1) << 40);
  Signal_frame::write(frame.data(), regs, e, blocked, utcb);
  auto word = [&](size_t off) { uint32_t v; std::memcpy(&v, &frame[off], 4); return v; };
  EXPECT_EQ(word(24), 0x92000046u);
  EXPECT_EQ(word(20), 0u);
  EXPECT_EQ(word(32), 0x100u);
  EXPECT_EQ(word(32 + 13 * 4), 0x7fff0u);
  EXPECT_EQ(word(92), 0x8888u);
  EXPECT_EQ(word(96), 0x60000010u);
  EXPECT_EQ(word(100), 0xdeadu);
  EXPECT_EQ(word(104), uint32_t(blocked));
  EXPECT_EQ(word(108), uint32_t(blocked >> 32));
  EXPECT_EQ(word(624), 11u);
  EXPECT_EQ(word(632), 2u);
  EXPECT_EQ(frame[752 + 5], 5);
  EXPECT_EQ(frame[0], 0xee) << "the first 20 bytes are not written";
  EXPECT_EQ(frame[200], 0xee);

  Exc_regs h = regs;
  uint32_t at = 0x7f000;
  Signal_frame::enter_handler(&h, at, 11, 0x9000, 0xb0001000);
  EXPECT_EQ(h.sp, at);
  EXPECT_EQ(h.ip, 0xb0001000u);
  EXPECT_EQ(h.r[0], 11u);
  EXPECT_EQ(h.r[1], at + 624);
  EXPECT_EQ(h.r[2], at);
  EXPECT_EQ(h.r[12], 0x9000u);
  EXPECT_EQ(h.r[5], 0x105u);

  Sig_set restored = 0;
  Signal_frame::restore(frame.data(), &h, back, &restored);
  EXPECT_EQ(std::memcmp(&h, &regs, sizeof regs), 0);
  EXPECT_EQ(std::memcmp(back, utcb, 512), 0);
  EXPECT_EQ(restored, blocked);
  // A handler that wrote 9 into the saved mask cannot block it.
  frame[104] |= 1 << 0;
  std::memset(&frame[104], 0xff, 8);
  Signal_frame::restore(frame.data(), &h, back, &restored);
  EXPECT_EQ(restored & Unblockable, 0u);
}

// The trampoline is ARM code; a thread stopped in Thumb code, inside an if-then block,
// enters it in ARM state and goes back to where it was in Thumb.
TEST(SignalFrame, HandlerEntryLeavesThumbAndTheReturnGoesBack) {
  Exc_regs regs{};
  regs.sp = 0x7fff0;
  regs.ip = 0x8889;
  regs.cpsr = 0x60000010 | 0x20 | 0x0600fc00;
  Sig_entry e;
  e.info = Siginfo::make(11, 2, 0);
  std::vector<unsigned char> frame(Signal_frame::Size);
  unsigned char utcb[512] = {};
  Signal_frame::write(frame.data(), regs, e, 0, utcb);
  Exc_regs h = regs;
  Signal_frame::enter_handler(&h, 0x7f000, 11, 0x9001, 0xb0001000);
  EXPECT_EQ(h.cpsr, 0x60000010u) << "flags and mode stay";
  Sig_set blocked;
  Signal_frame::restore(frame.data(), &h, utcb, &blocked);
  EXPECT_EQ(h.cpsr, regs.cpsr);
  EXPECT_EQ(h.ip, regs.ip);
}

TEST(SignalFrame, MaskAndActionAfterDelivery) {
  struct Case { uint32_t flags; Sig_set mask; Sig_set blocked; bool reset; };
  const Case cases[] = {
      {0, sig_bit(2), sig_bit(2) | sig_bit(10), false},
      {Sa_nodefer, sig_bit(2), sig_bit(2), false},
      {Sa_resethand, sig_bit(2), sig_bit(2), true},
      {0, sig_bit(9), sig_bit(10), false},
  };
  for (const Case &c : cases) {
    Sig_actions a;
    Sig_action old;
    a.set(10, Sig_action{0x8000, c.flags, 0, c.mask}, &old);
    Sig_set blocked = 0;
    after_delivery(a, 10, &blocked);
    EXPECT_EQ(blocked, c.blocked) << c.flags;
    EXPECT_EQ(a.get(10).handler == 0, c.reset) << c.flags;
  }
}

TEST(IntervalTimer, ArmsReportsAndSkipsMissedPeriods) {
  Itimer_state t;
  Itimer_value old;
  EXPECT_EQ(t.set(1000, {0, 500000, 1, 0}, &old), 0);
  EXPECT_EQ(old.value_s + old.value_us + old.interval_s + old.interval_us, 0);
  EXPECT_EQ(t.next(), 1001000u);
  Itimer_value now = t.get(501000);
  EXPECT_EQ(now.interval_s, 0);
  EXPECT_EQ(now.interval_us, 500000);
  EXPECT_EQ(now.value_s, 0);
  EXPECT_EQ(now.value_us, 500000);
  EXPECT_EQ(t.get(2000000).value_us, 0) << "an expiry already due reports 0";
  // Five expiries: at 1 s, then every half second.
  uint64_t due = t.next();
  std::vector<uint64_t> fired;
  for (int i = 0; i < 5; ++i) {
    fired.push_back(due);
    ASSERT_TRUE(t.rearm(due, due));
    due = t.next();
  }
  EXPECT_EQ(fired, (std::vector<uint64_t>{1001000, 1501000, 2001000, 2501000, 3001000}));
  // Two periods missed: one signal, the next expiry in the future.
  ASSERT_TRUE(t.rearm(t.next(), t.next() + 1100000));
  EXPECT_EQ(t.next(), 3501000u + 1500000u);
  // Bad values change nothing.
  for (Itimer_value bad : {Itimer_value{0, 0, 0, 1000000}, Itimer_value{0, 1000000, 1, 0},
                           Itimer_value{-1, 0, 1, 0}, Itimer_value{0, 0, -1, 0}})
    EXPECT_EQ(t.set(0, bad, &old), -22);
  EXPECT_TRUE(t.armed());
  EXPECT_EQ(t.set(5000000, {0, 0, 0, 0}, &old), 0);
  EXPECT_FALSE(t.armed());
  EXPECT_EQ(old.interval_us, 500000);
  // One-shot.
  t.set(0, {0, 0, 0, 10}, &old);
  EXPECT_FALSE(t.rearm(10, 10));
  EXPECT_FALSE(t.armed());
}

TEST(ExceptionSignalMap, ClassesSignalsAndDefaultActions) {
  struct Case { uint32_t cls; Exception_signal::Kind kind; unsigned sig; int code; uint32_t addr; };
  const Case cases[] = {
      {0x00, Exception_signal::Signal, 4, 1, 0x8888}, {0x20, Exception_signal::Signal, 11, 2, 0x44},
      {0x21, Exception_signal::Signal, 11, 2, 0x44},  {0x24, Exception_signal::Signal, 11, 2, 0x44},
      {0x25, Exception_signal::Signal, 11, 2, 0x44},  {0x22, Exception_signal::Signal, 7, 1, 0x44},
      {0x3e, Exception_signal::Deliver_pending, 0, 0, 0}, {0x07, Exception_signal::Unhandled, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Exc_regs r{};
    r.err = c.cls << 26 | 0x46;
    r.pfa = 0x44;
    r.ip = 0x8888;
    Exception_signal s = Exception_signal_map::classify(r);
    EXPECT_EQ(s.kind, c.kind) << c.cls;
    EXPECT_EQ(s.signo, c.sig) << c.cls;
    EXPECT_EQ(s.code, c.code) << c.cls;
    EXPECT_EQ(s.addr, c.addr) << c.cls;
  }
  std::set<unsigned> core, term;
  for (unsigned s = 1; s <= 65; ++s) {
    if (default_action(s) == Default_action::Core)
      core.insert(s);
    if (default_action(s) == Default_action::Terminate)
      term.insert(s);
  }
  EXPECT_EQ(core, (std::set<unsigned>{3, 4, 5, 6, 7, 8, 11, 24, 25, 31}));
  EXPECT_EQ(term, (std::set<unsigned>{1, 2, 9, 10, 12, 13, 14, 15, 26}));
}

TEST(ExceptionSignalMap, ReportLines) {
  Exc_regs r{};
  for (unsigned i = 0; i < 13; ++i)
    r.r[i] = i;
  r.r[1] = 0x80001234;
  r.sp = 0x7fff0;
  r.ulr = 0x100;
  r.ip = 0;
  std::string lines = register_lines(r);
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "r[ 0] =          0  r[ 1] = 0x80001234\n");
  EXPECT_NE(lines.find("r[12] =        0xc  r[13] =    0x7fff0\n"), std::string::npos);
  EXPECT_NE(lines.find("r[14] =      0x100  r[15] =          0\n"), std::string::npos);
  EXPECT_EQ(cpsr_line(0x60000010), "cpsr     = 0x60000010 (nZCv A32 usr)\n");
  EXPECT_EQ(cpsr_line(0x80000030), "cpsr     = 0x80000030 (Nzcv T32 usr)\n");
  EXPECT_EQ(cpsr_line(0x1b), "cpsr     =       0x1b (nzcv A32 und)\n");
  EXPECT_EQ(cpsr_line(0x14), "cpsr     =       0x14 (nzcv A32 )\n");

  // An exception that raises no signal: the fault address's low bits give way to the
  // write flag (bit 6 of the error word).
  r.ip = 0x10002c4;
  r.pfa = 0x204fff;
  r.err = 0x46000000;
  EXPECT_EQ(unhandled_line("rom/bad-svc", r, 0x4),
            "rom/bad-svc: Unhandled exception: PC=0x10002c4 PFA=0x204ff8 LdrFlgs=0x4\n");
  r.err |= 1u << 6;
  EXPECT_EQ(unhandled_line("rom/x", r, 0), "rom/x: Unhandled exception: PC=0x10002c4 PFA=0x204ffa LdrFlgs=0x0\n");
}

struct Fake_stack : Stack_access {
  uint32_t start, last;
  std::set<uint32_t> missing;
  int faults = 0;
  bool region_end(uint32_t a, uint32_t *l) override {
    *l = last;
    return a >= start && a <= last;
  }
  bool present(uint32_t page) override {
    ++faults;
    return !missing.count(page);
  }
  uint32_t word(uint32_t a) override { return a ^ 0x11111111; }
};

TEST(ExceptionSignalMap, StackDump) {
  Fake_stack s;
  s.start = 0x70000;
  s.last = 0x7ffff;
  std::string d = stack_dump(0x7fff2, s);
  EXPECT_EQ(d, "WARNING: unaligned stack!\n   7fff0: 1116eee1 1116eee5 1116eee9 1116eeed\n");
  d = stack_dump(0x70000, s);
  EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 64) << "1024 bytes at most";
  EXPECT_EQ(stack_dump(0x7fff8, s), "   7fff8: 1116eee9 1116eeed\n");
  EXPECT_EQ(stack_dump(0x90000, s), "--- invalid stack region ---\n");
  s.missing.insert(0x71000);
  EXPECT_EQ(stack_dump(0x70f00, s), "--- unreadable stack region ---\n");
}

struct Fake_memory : Remote_memory {
  std::map<uint32_t, bool> pages;  // page -> present possible
  std::vector<uint32_t> faults;
  int fault_in(uint32_t a) override {
    faults.push_back(a & ~0xfffu);
    auto it = pages.find(a & ~0xfffu);
    return it != pages.end() && it->second ? 0 : -12;
  }
  uint8_t byte(uint32_t a) override { return uint8_t(a * 7 + 1); }
};

TEST(RemoteRead, WidthsAndEveryPageOfTheRange) {
  Fake_memory m;
  m.pages[0x10000] = true;
  m.pages[0x11000] = true;
  struct Case { uint32_t addr; unsigned width; int result; uint64_t value; };
  const Case cases[] = {
      {0x10001, 0, 0, uint8_t(0x10001 * 7 + 1)},
      {0x10002, 1, 0, uint64_t(uint8_t(0x10002 * 7 + 1)) | uint64_t(uint8_t(0x10003 * 7 + 1)) << 8},
      {0x10ffe, 2, 0, 0},  // crosses into the next page, which is there
      {0x11ffc, 3, -12, 0},  // runs into a page without a region
      {0x10000, 4, -22, 0},
      {0x20000, 2, -12, 0},
      {0xfffffffe, 2, -12, 0},
  };
  for (const Case &c : cases) {
    uint64_t v = 0xabc;
    EXPECT_EQ(remote_read(m, c.addr, c.width, &v), c.result) << std::hex << c.addr;
    if (c.result == 0 && c.value) {
      EXPECT_EQ(v, c.value) << std::hex << c.addr;
    }
    if (c.result) {
      EXPECT_EQ(v, 0xabcu) << "a failed read leaves the value";
    }
  }
  m.faults.clear();
  uint64_t v;
  ASSERT_EQ(remote_read(m, 0x10ffe, 2, &v), 0);
  EXPECT_EQ(m.faults, (std::vector<uint32_t>{0x10000, 0x11000}));
  m.pages[0x11000] = false;  // detached since
  EXPECT_EQ(remote_read(m, 0x11000, 0, &v), -12);
}

}  // namespace
