// IPC- and page-fault-logging modes and their status lines.
#include <gtest/gtest.h>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/log_switch.h"

namespace {

using namespace Log_switch;

std::string ipc_text(Ipc_log_settings const &s, bool slow)
{
  char buf[200];
  String_buffer b(buf, sizeof(buf));
  ipc_status(b, s, slow);
  return buf;
}

std::string pf_text(Pf_log_settings const &s)
{
  char buf[200];
  String_buffer b(buf, sizeof(buf));
  pf_status(b, s);
  return buf;
}

TEST(Log_switch, ipc_modes_and_the_entry_they_install)
{
  Ipc_log_settings s{};
  bool slow = false;
  Ipc_state st{ s, slow };
  EXPECT_EQ(ipc_text(s, slow), "IPC logging disabled -- using the IPC C fast path");

  EXPECT_TRUE(set_ipc_mode(st, Ipc_mode::Buffered));
  s.results = 1;
  EXPECT_EQ(ipc_text(s, slow), "IPC logging incl. results to tracebuffer enabled");
  EXPECT_TRUE(set_ipc_mode(st, Ipc_mode::Unbuffered));
  EXPECT_EQ(ipc_text(s, slow),
            "IPC logging incl. results enabled (exit with 'i', proceed with other key)");

  // "*" then "-": the plain entry and the boot status again.
  set_ipc_mode(st, Ipc_mode::Buffered);
  EXPECT_FALSE(set_ipc_mode(st, Ipc_mode::Off));
  EXPECT_EQ(s.on, 0u);
  EXPECT_EQ(ipc_text(s, slow), "IPC logging disabled -- using the IPC C fast path");

  // The slow path after "*": logging is off too, and the status says so.
  set_ipc_mode(st, Ipc_mode::Buffered);
  EXPECT_FALSE(set_ipc_mode(st, Ipc_mode::Slow_path));
  EXPECT_EQ(s.on, 0u);
  EXPECT_EQ(ipc_text(s, slow), "IPC logging disabled -- using the IPC slow path");
  // Switching on leaves the slow path.
  set_ipc_mode(st, Ipc_mode::Buffered);
  set_ipc_mode(st, Ipc_mode::Off);
  EXPECT_EQ(ipc_text(s, slow), "IPC logging disabled -- using the IPC C fast path");
}

TEST(Log_switch, ipc_restrictions)
{
  Ipc_log_settings s{};
  s.on = s.to_buffer = 1;
  s.thread_id = 0x2a;
  s.send_only = 1;
  s.task_id = 0x17;
  s.task_invert = 1;
  EXPECT_EQ(ipc_text(s, false), "IPC logging to tracebuffer enabled"
                                "\n    restricted to thread 2a, snd-only"
                                "\n    restricted to tasks != 17");
  s.thread_invert = 1;
  EXPECT_NE(ipc_text(s, false).find("threads != 2a"), std::string::npos);
  clear_ipc_restrictions(s);
  EXPECT_EQ(ipc_text(s, false), "IPC logging to tracebuffer enabled");
  EXPECT_EQ(s.on, 1u) << "clearing restrictions keeps logging on";
}

TEST(Log_switch, pf_status_lines)
{
  struct Case { Pf_log_settings s; char const *text; };
  Case const cases[] = {
    { {}, "PF logging disabled" },
    { { 1, 1, 0, 0, 0, 0 }, "PF logging to tracebuffer enabled" },
    { { 1, 0, 0, 0, 0x1000, 0x2000 }, "PF logging enabled, restricted to 00001000 <= pfa <= 00002000" },
    // End below start: the addresses outside the range.
    { { 1, 1, 0, 0, 0x9000, 0x3000 },
      "PF logging to tracebuffer enabled, restricted to pfa < 00003000 || pfa > 00009000" },
    { { 1, 1, 0x33, 1, 0x1000, 0x1000 },
      "PF logging to tracebuffer enabled, restricted to threads != 33 and 00001000 <= pfa <= 00001000" },
  };
  for (Case const &c : cases)
    EXPECT_EQ(pf_text(c.s), c.text);
  Pf_log_settings s{ 1, 1, 5, 1, 1, 2 };
  clear_pf_restrictions(s);
  EXPECT_EQ(pf_text(s), "PF logging to tracebuffer enabled");
}

} // namespace
