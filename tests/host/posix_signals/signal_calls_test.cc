// What the signal calls send to the signal service and how its answers come back.
#include "signal_calls.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "qb/msg_tag.h"

namespace {

using Posix::Wire_action;

constexpr qb_cap_sel_t Itas = 0x9000, Thread = 0x3000;

struct SignalCalls : ::testing::Test {
  void SetUp() override { Fake_kernel::reset(); }
  // The service answers with label and words.
  static void reply(int label, std::vector<qb_umword_t> words, unsigned items = 0) {
    Fake_kernel::answer = [=](Fake_kernel::Call const &, qb_utcb_t *u) {
      for (size_t i = 0; i < words.size(); ++i)
        u->mr[i] = words[i];
      return qb_msg_tag(label, unsigned(words.size()), items, 0);
    };
  }
};

TEST_F(SignalCalls, SigprocmaskSendsTheSetAndTheOwnThread) {
  reply(0, {0x2000, 0x1});
  uint64_t set = (uint64_t(1) << 40) | (1u << 13), old = 0;
  ASSERT_EQ(Posix::itas_sigprocmask(Itas, Thread, 0, &set, &old), 0);
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  auto const &c = Fake_kernel::calls[0];
  EXPECT_EQ(c.proto(), 0x400a);
  EXPECT_EQ(qb_msg_tag_words(c.tag), 4u);
  EXPECT_EQ(qb_msg_tag_items(c.tag), 1u);
  EXPECT_EQ(c.mr[0], 4u);
  EXPECT_EQ(c.mr[1], 0u);
  EXPECT_EQ(c.mr[2], 1u << 13);
  EXPECT_EQ(c.mr[3], 1u << 8);
  EXPECT_EQ(c.mr[5], qb_fpage_obj(Thread, 0, 4).raw) << "the caller's thread with rights 4";
  EXPECT_EQ(old, (uint64_t(1) << 32) | 0x2000);

  // A null set only asks (how -1) and still reports the old set.
  Fake_kernel::calls.clear();
  ASSERT_EQ(Posix::itas_sigprocmask(Itas, Thread, 2, nullptr, &old), 0);
  EXPECT_EQ(Fake_kernel::calls[0].mr[1], 0xffffffffu);
  EXPECT_EQ(Fake_kernel::calls[0].mr[2], 0u);
}

TEST_F(SignalCalls, SigactionQueriesWithFlagsMinusOneAndStripsTheRestorerFlag) {
  reply(0, {0x8000, 0x80000000u, 0, 4, 0});
  Wire_action old{};
  ASSERT_EQ(Posix::itas_sigaction(Itas, 11, nullptr, &old), 0);
  auto c = Fake_kernel::calls[0];
  EXPECT_EQ(qb_msg_tag_words(c.tag), 7u);
  EXPECT_EQ(c.mr[0], 2u);
  EXPECT_EQ(c.mr[1], 11u);
  EXPECT_EQ(c.mr[3], 0xffffffffu);
  EXPECT_EQ(old.handler, 0x8000u);
  EXPECT_EQ(old.flags, 0x80000000u);
  Wire_action act{0x9000, 0x04000000u | 0x08000000u, 0x1234, 1, 0};
  Fake_kernel::calls.clear();
  ASSERT_EQ(Posix::itas_sigaction(Itas, 4, &act, nullptr), 0);
  EXPECT_EQ(Fake_kernel::calls[0].mr[3], 0x08000000u);
  EXPECT_EQ(Fake_kernel::calls[0].mr[2], 0x9000u);
}

TEST_F(SignalCalls, ErrorsBecomeErrnoValues) {
  struct Case {
    const char *what;
    int label;
    std::vector<qb_umword_t> words;
    unsigned items;
    int mask_err, action_err;
  };
  const Case cases[] = {
      {"refused", -22, {}, 0, EINVAL, EINVAL},
      {"unknown thread", -3, {}, 0, ESRCH, ESRCH},
      {"too short", 0, {1}, 0, 1001, 1001},
      {"too many items", 0, {1, 2, 3, 4, 5}, 32, 1001, 1001},
  };
  for (const Case &c : cases) {
    reply(c.label, c.words, c.items);
    uint64_t set = 1, old = 0;
    Wire_action a{}, o{};
    EXPECT_EQ(Posix::itas_sigprocmask(Itas, Thread, 0, &set, &old), c.mask_err) << c.what;
    EXPECT_EQ(Posix::itas_sigaction(Itas, 2, &a, &o), c.action_err) << c.what;
  }
  // Without a service, or without the own thread, nothing is sent.
  Fake_kernel::calls.clear();
  uint64_t set = 1;
  EXPECT_EQ(Posix::itas_sigprocmask(QB_INVALID_CAP, Thread, 0, &set, nullptr), ENOSYS);
  EXPECT_EQ(Posix::itas_sigaction(QB_INVALID_CAP, 2, nullptr, nullptr), ENOSYS);
  EXPECT_EQ(Posix::itas_sigprocmask(Itas, QB_INVALID_CAP, 0, &set, nullptr), 1003);
  EXPECT_TRUE(Fake_kernel::calls.empty());
  // An IPC failure: 2000 + its code.
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->error = 3;
    qb_msg_tag_t t = qb_msg_tag(0, 0, 0, 0);
    t.raw |= QB_MSG_TAG_ERROR;
    return t;
  };
  EXPECT_EQ(Posix::itas_sigprocmask(Itas, Thread, 0, &set, nullptr), 2003);
  EXPECT_EQ(Posix::itas_sigaction(Itas, 2, nullptr, nullptr), 2003);
}

// Seconds past what the wire holds keep the timer armed as long as it can be, rather
// than wrapping to a short time or to 0, which would disarm it.
TEST(SignalCallsTimer, SecondsBeyondTheWireSaturate) {
  struct Case { int64_t s; int32_t wire; };
  const Case cases[] = {
      {0, 0}, {1, 1}, {INT32_MAX, INT32_MAX}, {int64_t(1) << 32, INT32_MAX}, {INT64_MAX, INT32_MAX},
      {-1, -1}, {-(int64_t(1) << 32), -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Posix::itimer_seconds(c.s), c.wire) << c.s;
}

}  // namespace
