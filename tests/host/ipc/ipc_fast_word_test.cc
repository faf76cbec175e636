// The fast path's eligibility word against the conditions it stands for: a table of
// state changes on two threads of one CPU; after each, the word's verdict must be
// the one the conditions themselves give.
#include <gtest/gtest.h>
#include "core/ipc/ipc_fast_word.h"

namespace {

// The conditions of one thread, as the context keeps them.
struct Conditions
{
  unsigned home_cpu = 0;
  bool utcb_handler = false;
  Smword locks = 0;
  bool timeout = false;
  Mword hcr = Ipc_fast_word::Hcr_ordinary;

  bool fast_alone() const
  { return !utcb_handler && locks <= 0 && !timeout && hcr == Ipc_fast_word::Hcr_ordinary; }
};

bool fast_pair(Conditions const &a, Conditions const &b)
{ return a.fast_alone() && b.fast_alone() && a.home_cpu == b.home_cpu; }

enum class Change { Home_cpu, Handler_set, Handler_clear, Lock, Unlock, Arm, Disarm, Hcr };

struct Step
{
  unsigned thread;   // 0 or 1
  Change change;
  Mword value;       // the CPU or the HCR
  bool fast;         // what the pair must get afterwards
};

struct Thread_model
{
  Conditions c;
  Ipc_fast_word w;

  void apply(Change ch, Mword v)
  {
    switch (ch)
      {
      case Change::Home_cpu: c.home_cpu = unsigned(v); w.home_cpu_changed(unsigned(v)); break;
      case Change::Handler_set: c.utcb_handler = true; w.utcb_handler_changed(true); break;
      case Change::Handler_clear: c.utcb_handler = false; w.utcb_handler_changed(false); break;
      case Change::Lock: w.lock_count_changed(++c.locks); break;
      case Change::Unlock: w.lock_count_changed(--c.locks); break;
      case Change::Arm: c.timeout = true; w.timeout_changed(true); break;
      case Change::Disarm: c.timeout = false; w.timeout_changed(false); break;
      case Change::Hcr: c.hcr = v; w.hcr_changed(v); break;
      }
  }
};

constexpr Mword Hcr_guest = Ipc_fast_word::Hcr_ordinary & ~Mword(0x8000000);   // TGE clear

Step const steps[] = {
  { 0, Change::Lock, 0, false },            // a lock held: a switch to it must claim it
  { 0, Change::Lock, 0, false },
  { 0, Change::Unlock, 0, false },          // still one held
  { 0, Change::Unlock, 0, true },
  { 1, Change::Arm, 0, false },
  { 1, Change::Disarm, 0, true },
  { 1, Change::Handler_set, 0, false },     // an exception IPC in progress
  { 0, Change::Handler_set, 0, false },     // the same reason on both is no match
  { 1, Change::Handler_clear, 0, false },
  { 0, Change::Handler_clear, 0, true },
  { 1, Change::Home_cpu, 3, false },        // the partner moved away
  { 1, Change::Arm, 0, false },
  { 0, Change::Home_cpu, 3, false },        // together again, but the timeout stays
  { 1, Change::Disarm, 0, true },
  { 0, Change::Hcr, Hcr_guest, false },     // guest state on one side
  { 1, Change::Hcr, Hcr_guest, false },     // and on both
  { 0, Change::Hcr, Ipc_fast_word::Hcr_ordinary, false },
  { 1, Change::Hcr, Ipc_fast_word::Hcr_ordinary, true },
  { 0, Change::Home_cpu, 15, false },
  { 1, Change::Home_cpu, 15, true },        // the highest CPU number keeps its bits
  { 0, Change::Unlock, 0, true },           // a count below zero holds no lock
  { 0, Change::Lock, 0, true },             // back to zero
};

TEST(Ipc_fast_word, follows_the_conditions_through_a_table_of_changes)
{
  Thread_model t[2];
  ASSERT_TRUE(Ipc_fast_word::both_fast(t[0].w.raw(), t[1].w.raw()));
  unsigned n = 0;
  for (Step const &s : steps)
    {
      t[s.thread].apply(s.change, s.value);
      SCOPED_TRACE(n++);
      ASSERT_EQ(fast_pair(t[0].c, t[1].c), s.fast) << "the table itself disagrees with the conditions";
      EXPECT_EQ(Ipc_fast_word::both_fast(t[0].w.raw(), t[1].w.raw()), s.fast);
      EXPECT_EQ(Ipc_fast_word::both_fast(t[1].w.raw(), t[0].w.raw()), s.fast);
      EXPECT_EQ(t[s.thread].w.home_cpu(), t[s.thread].c.home_cpu);
    }
}

} // namespace
