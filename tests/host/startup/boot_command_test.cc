#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "debugger_entry_fake.h"
#include "fakes/fakes.h"
#include "platform/debugger_entry.h"
#include "platform/kernel_options.h"
#include "platform/startup/boot_debugger_entry.h"

namespace {

struct Boot_debugger_entry : ::testing::Test
{
  Kernel_options opts{};

  void SetUp() override
  {
    Fake::reset();
    debugger_entries.clear();
    Kernel_options::set_for_test(&opts);
  }
  void command(std::string const &text)
  {
    memset(opts.boot_cmd, 0, sizeof(opts.boot_cmd));
    memcpy(opts.boot_cmd, text.data(), std::min(text.size(), sizeof(opts.boot_cmd)));
  }
};

TEST_F(Boot_debugger_entry, command_is_cut_at_a_blank_and_at_127_characters)
{
  struct Case { std::string text; std::string expected; } cases[] = {
    {"go", "go"},
    {"bt 1", "bt"},
    {"", ""},
    {std::string(128, 'x'), std::string(127, 'x')},
    {std::string(127, 'y'), std::string(127, 'y')},
  };
  for (auto const &c : cases)
    {
      debugger_entries.clear();
      opts.flags = Kernel_options::F_jdb_cmd;
      command(c.text);
      boot_debugger_entry();
      ASSERT_EQ(debugger_entries.size(), 1u) << c.text;
      EXPECT_EQ(debugger_entries[0].code, Entry::Dbg_command);
      EXPECT_EQ(debugger_entries[0].text, c.expected);
      // The count is the number of characters, never the terminating NUL.
      EXPECT_EQ(debugger_entries[0].length, c.expected.size());
      EXPECT_TRUE(debugger_entries[0].nul_terminated);
    }
}

TEST_F(Boot_debugger_entry, flags_decide_command_and_wait)
{
  struct Case { Mword flags; std::vector<Mword> codes; } cases[] = {
    {0, {}},
    {Kernel_options::F_wait, {Entry::Dbg_reason}},
    {Kernel_options::F_jdb_cmd, {Entry::Dbg_command}},
    {Kernel_options::F_jdb_cmd | Kernel_options::F_wait, {Entry::Dbg_command, Entry::Dbg_reason}},
    {Kernel_options::F_jdb_cmd | Kernel_options::F_nojdb, {}},
    {Kernel_options::F_wait | Kernel_options::F_nojdb, {Entry::Dbg_reason}},
  };
  command("go");
  for (auto const &c : cases)
    {
      debugger_entries.clear();
      opts.flags = c.flags;
      boot_debugger_entry();
      std::vector<Mword> codes;
      for (auto const &e : debugger_entries) codes.push_back(e.code);
      EXPECT_EQ(codes, c.codes) << "flags " << c.flags;
    }
  EXPECT_EQ(debugger_entries.back().text, "Wait");
}

TEST_F(Boot_debugger_entry, interrupts_are_masked_during_and_restored_after)
{
  opts.flags = Kernel_options::F_jdb_cmd | Kernel_options::F_wait;
  command("go");
  boot_debugger_entry();
  ASSERT_EQ(debugger_entries.size(), 2u);
  EXPECT_TRUE(debugger_entries[0].irqs_off);
  EXPECT_TRUE(debugger_entries[1].irqs_off);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  Fake::cpu.irqs_off = true;
  boot_debugger_entry();
  EXPECT_TRUE(Fake::cpu.irqs_off);
}

} // namespace
