// The debugger's handling of interrupts while it waits for a key, on a fake
// interrupt controller.
#include <gtest/gtest.h>
#include <deque>
#include <string>
#include <vector>
#include "debugger/telv_idle.h"

namespace {

struct Fake_gic : Telv_idle_hw
{
  std::deque<Mword> pending;
  std::vector<std::string> log;
  Mword acknowledge() override
  {
    if (pending.empty())
      return 1023;
    Mword id = pending.front();
    pending.pop_front();
    return id;
  }
  void end(Mword id) override { log.push_back("eoi " + std::to_string(id)); }
  void set_pending(Mword id) override { log.push_back("pend " + std::to_string(id)); }
  void next_tick() override { log.push_back("tick"); }
};

std::vector<Mword> reported;
void report(Mword id) { reported.push_back(id); }

TEST(Telv_idle, tick_answered_others_reported_once_and_pended_again)
{
  Fake_gic gic;
  Telv_idle idle(26);
  reported.clear();
  gic.pending = { 26, 58, 58, 3, 1023 };
  for (int i = 0; i < 6; ++i)
    idle.poll(gic, report);
  EXPECT_EQ(gic.log, (std::vector<std::string>{ "tick", "eoi 26", "eoi 58", "pend 58", "eoi 58",
                                                "pend 58" }));
  EXPECT_EQ(reported, std::vector<Mword>{ 58 });
  idle.new_activation();
  gic.pending = { 60 };
  idle.poll(gic, report);
  EXPECT_EQ(reported, (std::vector<Mword>{ 58, 60 }));
}

} // namespace
