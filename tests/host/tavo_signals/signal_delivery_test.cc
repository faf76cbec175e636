// Delivering a thread's signals onto its stack and returning from their handlers, over
// a fake of the task's memory.
#include "signal_delivery.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using namespace Tavo;

constexpr uint32_t Base = 0x10000, Size = 0x10000, Trampoline = 0xb0001000;

struct Fake_memory : Delivery_memory {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(Size);
  std::set<uint32_t> bad;
  bool writable(uint32_t page) override { return page >= Base && page < Base + Size && !bad.count(page); }
  unsigned char *at(uint32_t addr) override { return bytes.data() + (addr - Base); }
};

// Handlers get the signal number plus 100 so that the conversion is seen.
int libc_number(int wire) { return wire + 100; }

struct Delivery : ::testing::Test {
  Sig_actions actions;
  Signal_queue task;
  Fake_memory mem;
  Signal_delivery d{actions, task, mem, Trampoline, libc_number};
  Itas_thread thread;
  unsigned char utcb[Signal_frame::Utcb_size] = {};
  Exc_regs regs{};

  void SetUp() override {
    regs.sp = Base + 0x8004;
    regs.ip = 0x8000;
    regs.cpsr = 0x10;
    for (unsigned i = 0; i < 13; ++i)
      regs.r[i] = 0x100 + i;
    std::memset(utcb, 0x5a, sizeof utcb);
  }
  void handle(unsigned sig, uint32_t handler, uint32_t flags = 0, Sig_set mask = 0) {
    Sig_action a{handler, flags, 0, mask};
    ASSERT_EQ(actions.set(sig, a, nullptr), 0);
  }
  bool deliver(Signal_delivery::Ended *ended = nullptr) {
    Signal_delivery::Ended e{};
    bool r = d.deliver(thread, utcb, &regs, ended ? ended : &e);
    return r;
  }
};

TEST_F(Delivery, NestedFramesReturnInTurnToTheInterruptedState) {
  handle(10, 0x7000);
  handle(14, 0x7100);
  thread.queue.queue(Siginfo::make(10, 0, 0), 0, 0);
  task.queue(Siginfo::make(14, 0, 0), 0, 0);
  Exc_regs const before = regs;
  ASSERT_TRUE(deliver());
  uint32_t const first = (before.sp - 1264) & ~7u, second = (first - 1264) & ~7u;
  // The thread's own signal is set up first; the task's one, below it, runs first.
  EXPECT_EQ(regs.sp, second);
  EXPECT_EQ(regs.ip, Trampoline);
  EXPECT_EQ(regs.r[0], 114u);
  EXPECT_EQ(regs.r[1], second + Signal_frame::Info);
  EXPECT_EQ(regs.r[2], second);
  EXPECT_EQ(regs.r[12], 0x7100u);
  EXPECT_EQ(thread.blocked, sig_bit(10) | sig_bit(14));

  std::memset(utcb, 0, sizeof utcb);
  regs.sp = second;  // the trampoline traps with sp back at the frame
  ASSERT_TRUE(d.signal_return(thread, utcb, &regs));
  EXPECT_EQ(regs.sp, first);
  EXPECT_EQ(regs.r[12], 0x7000u);
  EXPECT_EQ(regs.r[0], 110u);
  EXPECT_EQ(thread.blocked, sig_bit(10));
  EXPECT_EQ(utcb[0], 0x5a) << "the UTCB comes back from the frame";

  ASSERT_TRUE(d.signal_return(thread, utcb, &regs));
  EXPECT_EQ(0, std::memcmp(regs.r, before.r, sizeof regs.r));
  EXPECT_EQ(regs.sp, before.sp);
  EXPECT_EQ(regs.ip, before.ip);
  EXPECT_EQ(regs.cpsr, before.cpsr);
  EXPECT_EQ(thread.blocked, 0u);
  EXPECT_FALSE(thread.queue.pending() | task.pending());
}

TEST_F(Delivery, ActionsDecideWhatADeliveryDoes) {
  struct Case {
    const char *what;
    unsigned sig;
    uint32_t handler, flags;
    bool reply, frame;
    Sig_set blocked_after;
    uint32_t handler_after;
  } const cases[] = {
      {"ignored", 10, Handler_ignore, 0, true, false, 0, Handler_ignore},
      {"default ignore", 17, Handler_default, 0, true, false, 0, Handler_default},
      {"default terminate", 14, Handler_default, 0, false, false, 0, Handler_default},
      {"caught", 10, 0x7000, 0, true, true, sig_bit(10) | sig_bit(3), 0x7000},
      {"no defer", 10, 0x7000, Sa_nodefer, true, true, sig_bit(3), 0x7000},
      {"reset", 10, 0x7000, Sa_resethand, true, true, sig_bit(3), Handler_default},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    thread = Itas_thread();
    actions = Sig_actions();
    handle(c.sig, c.handler, c.flags, sig_bit(3) | sig_bit(9));
    thread.queue.queue(Siginfo::make(c.sig, 0, 0), 0, 0);
    uint32_t const sp = regs.sp;
    Signal_delivery::Ended ended{};
    EXPECT_EQ(deliver(&ended), c.reply);
    if (!c.reply) {
      EXPECT_EQ(ended.sig.signo, c.sig);
      EXPECT_FALSE(ended.overflow);
    }
    EXPECT_EQ(regs.sp != sp, c.frame);
    if (c.reply)
      EXPECT_EQ(thread.blocked, c.blocked_after);
    EXPECT_EQ(actions.get(c.sig).handler, c.handler_after);
    EXPECT_FALSE(thread.queue.pending());
  }
}

TEST_F(Delivery, AFaultKeepsItsErrorAndAddressInTheFrame) {
  handle(11, 0x7000);
  thread.queue.queue(Siginfo::make(11, 2, 0x44), 0x93800047, 0x44);
  ASSERT_TRUE(deliver());
  uint32_t word;
  std::memcpy(&word, mem.at(regs.sp + 24), 4);
  EXPECT_EQ(word, 0x93800047u);
  std::memcpy(&word, mem.at(regs.sp + Signal_frame::Fault), 4);
  EXPECT_EQ(word, 0x44u);
  std::memcpy(&word, mem.at(regs.sp + Signal_frame::Info + 12), 4);
  EXPECT_EQ(word, 0x44u);
}

TEST_F(Delivery, NoRoomForAFrameEndsTheRunWithSigsegv) {
  struct Case {
    const char *what;
    uint32_t sp, bad_page, fault;
  } const cases[] = {
      {"page below sp not writable", Base + 0x8100, Base + 0x7000, Base + 0x7000},
      {"sp's own page not writable", Base + 0x8800, Base + 0x8000, Base + 0x8000},
      {"frame would wrap below 0", 0x100, 0, 0xfffff000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mem.bad = {c.bad_page};
    thread = Itas_thread();
    handle(10, 0x7000);
    thread.queue.queue(Siginfo::make(10, 0, 0), 0, 0);
    regs.sp = c.sp;
    Signal_delivery::Ended ended{};
    EXPECT_FALSE(deliver(&ended));
    EXPECT_TRUE(ended.overflow);
    EXPECT_EQ(ended.sig.signo, 11u);
    EXPECT_EQ(ended.sig.code, 1);
    EXPECT_EQ(ended.sig.addr, c.fault);
    EXPECT_EQ(regs.sp, c.sp) << "the registers stay";
  }
}

// The report of a run that ends shows where the thread was, not the entry of a handler
// whose frame went below it first.
TEST_F(Delivery, NoRoomForASecondFrameLeavesTheInterruptedRegisters) {
  handle(10, 0x7000);
  handle(14, 0x7100);
  thread.queue.queue(Siginfo::make(10, 0, 0), 0, 0);
  task.queue(Siginfo::make(14, 0, 0), 0, 0);
  regs.sp = Base + 0x8600;  // the first frame fits in this page, the second not
  mem.bad = {Base + 0x7000};
  Exc_regs const before = regs;
  Signal_delivery::Ended ended{};
  EXPECT_FALSE(deliver(&ended));
  EXPECT_TRUE(ended.overflow);
  EXPECT_EQ(ended.sig.addr, Base + 0x7000);
  EXPECT_EQ(0, std::memcmp(&regs, &before, sizeof regs));
}

TEST_F(Delivery, AReturnFromAnUnreadableFrameFails) {
  mem.bad = {Base + 0x8000};
  regs.sp = Base + 0x8000;
  EXPECT_FALSE(d.signal_return(thread, utcb, &regs));
  regs.sp = 0xfffffc00;
  EXPECT_FALSE(d.signal_return(thread, utcb, &regs));
}

}  // namespace
