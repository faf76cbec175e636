// IPC and page-fault logging against a fake environment: which calls are logged,
// what the records hold, and where they go.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "objects/syscall/sys_invoke_logged.h"

namespace {

// A calling context, a trace ring and the debugger's direct-log hook, with a log
// of what happened in which order.
struct Fake_env
{
  Mword self = 0x11, task = 0x22, obj = 0x33;
  Mword pc = 0x10074, context = 0xc0105000, address_space = 0xc0200000;
  unsigned cpu_nr = 0;
  qb_utcb_t u{};
  std::function<void(Syscall_frame *)> on_invoke;

  Tb_entry ring[8]{};
  unsigned next = 0;
  Mword counter = 41;
  std::vector<Tb_entry *> taken;
  std::vector<std::pair<Tb_entry, std::string>> direct;
  std::vector<std::string> events;
  std::vector<Mword> object_sels;
  unsigned irq_saves = 0;
  bool irqs_off_while_writing = false;
  bool irqs_off = false;

  Mword self_id() { events.push_back("self_id"); return self; }
  Mword task_id() { events.push_back("task_id"); return task; }
  Mword object_id(Mword sel) { object_sels.push_back(sel); return obj; }
  Mword user_pc() { return pc; }
  Mword ctx() { return context; }
  unsigned cpu() { return cpu_nr; }
  qb_utcb_t *utcb() { return &u; }
  void invoke(Syscall_frame *f)
  {
    events.push_back("invoke");
    if (on_invoke)
      on_invoke(f);
  }
  Tb_entry *new_entry()
  {
    events.push_back("new_entry");
    irqs_off_while_writing = irqs_off;
    Tb_entry *e = &ring[next++ % 8];
    std::memset(e, 0xa5, sizeof(*e));     // the ring's stale contents
    e->number = ++counter + Tb_entry::Uncommitted;
    e->tsc = 777;
    e->kclock = 888;                     // the ring stamps the kernel clock
    taken.push_back(e);
    return e;
  }
  void direct_log(Tb_entry *e, char const *what)
  {
    events.push_back(what);
    irqs_off_while_writing = irqs_off;
    direct.emplace_back(*e, what);
  }
  Unsigned64 now_us() { return 555; }

  // Page-fault side.
  Mword space() { return address_space; }
  Mword irq_save() { ++irq_saves; bool was = irqs_off; irqs_off = true; return was; }
  void irq_restore(Mword was) { irqs_off = was; }
};

Mword tag_with_label(int label, unsigned words = 2) { return qb_msg_tag(label, words, 0, 0).raw; }

Syscall_frame frame(Mword tag, Mword sel, Mword timeout = 0, Mword label = 0x5a5a)
{
  Syscall_frame f{};
  f.tag = tag;
  f.obj_ref = sel;
  f.timeout = timeout;
  f.label = label;
  return f;
}

Ipc_log_settings on_to_buffer(bool results = true)
{
  Ipc_log_settings s{};
  s.on = 1;
  s.results = results;
  s.to_buffer = 1;
  return s;
}

// ---- which invocations are logged ------------------------------------------------

struct Filter_case
{
  char const *what;
  Ipc_log_settings s;
  Mword sel;
  int label;
  bool logged;
};

Ipc_log_settings with(void (*change)(Ipc_log_settings &))
{
  Ipc_log_settings s = on_to_buffer();
  change(s);
  return s;
}

TEST(Ipc_log_filter, decides_as_the_settings_say_and_always_runs_the_call)
{
  // The fake caller is thread 0x11 in task 0x22.
  Filter_case const cases[] = {
    { "off", Ipc_log_settings{}, 0x5003, 0, false },
    { "on, no restriction", on_to_buffer(), 0x5003, 0, true },
    { "thread == caller", with([](Ipc_log_settings &s) { s.thread_id = 0x11; }), 0x5003, 0, true },
    { "thread == other", with([](Ipc_log_settings &s) { s.thread_id = 0x12; }), 0x5003, 0, false },
    { "thread != caller", with([](Ipc_log_settings &s) { s.thread_id = 0x11; s.thread_invert = 1; }), 0x5003, 0, false },
    { "thread != other", with([](Ipc_log_settings &s) { s.thread_id = 0x12; s.thread_invert = 1; }), 0x5003, 0, true },
    { "invert without id is no restriction", with([](Ipc_log_settings &s) { s.thread_invert = 1; s.task_invert = 1; }), 0x5003, 0, true },
    { "send-only, own selector", with([](Ipc_log_settings &s) { s.send_only = 1; }), 0xfffff802, 0, false },
    { "send-only, a capability", with([](Ipc_log_settings &s) { s.send_only = 1; }), 0x5003, 0, true },
    { "own selector without send-only", on_to_buffer(), 0xfffff802, 0, true },
    { "task == caller's", with([](Ipc_log_settings &s) { s.task_id = 0x22; }), 0x5003, 0, true },
    { "task == other", with([](Ipc_log_settings &s) { s.task_id = 0x23; }), 0x5003, 0, false },
    { "task != caller's", with([](Ipc_log_settings &s) { s.task_id = 0x22; s.task_invert = 1; }), 0x5003, 0, false },
    { "task != other", with([](Ipc_log_settings &s) { s.task_id = 0x23; s.task_invert = 1; }), 0x5003, 0, true },
    { "thread passes, task does not", with([](Ipc_log_settings &s) { s.thread_id = 0x11; s.task_id = 0x23; }), 0x5003, 0, false },
    { "debugger protocol", on_to_buffer(), 0x5003, QB_PROTO_DEBUGGER, false },
    { "debugger protocol, restriction passes", with([](Ipc_log_settings &s) { s.thread_id = 0x11; }), 0x5003, QB_PROTO_DEBUGGER, false },
    { "neighbouring label", on_to_buffer(), 0x5003, -22, true },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      Fake_env env;
      Syscall_frame f = frame(tag_with_label(c.label), c.sel);
      Ipc_log::invoke_logged(env, c.s, &f);
      EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "invoke"), 1);
      EXPECT_EQ(env.taken.size(), c.logged ? 2u : 0u);
      EXPECT_EQ(env.object_sels.size(), c.logged ? 1u : 0u);
    }
}

TEST(Ipc_log_filter, asks_for_debug_ids_only_when_a_restriction_needs_them)
{
  Fake_env env;
  Syscall_frame f = frame(tag_with_label(0), 0x5003);
  Ipc_log::invoke_logged(env, on_to_buffer(), &f);
  EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "self_id"), 0);
  EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "task_id"), 0);

  // A failing thread restriction decides before the task is asked.
  Fake_env env2;
  Ipc_log_settings s = on_to_buffer();
  s.thread_id = 0x99;
  s.task_id = 0x22;
  Ipc_log::invoke_logged(env2, s, &f);
  EXPECT_EQ(std::count(env2.events.begin(), env2.events.end(), "task_id"), 0);
}

// ---- the records -----------------------------------------------------------------

TEST(Ipc_log_records, call_record_then_plain_call_then_result_record)
{
  Fake_env env;
  env.cpu_nr = 1;
  env.u.mr[0] = 0x1111;
  env.u.mr[1] = 0x2222;
  Mword tag = tag_with_label(-5, 3);
  Syscall_frame f = frame(tag, 0x7003, 0x04000400, 0xbeef);
  env.on_invoke = [&](Syscall_frame *fr) {
    fr->tag = 0x8000;              // the call failed ...
    fr->label = 0x4242;
    env.u.mr[0] = 0x3333;
    env.u.mr[1] = 0x4444;
    env.u.error = 4;               // ... with "not existent"
  };
  Ipc_log::invoke_logged(env, on_to_buffer(), &f);

  EXPECT_EQ(env.events, (std::vector<std::string>{ "new_entry", "invoke", "new_entry" }));
  ASSERT_EQ(env.taken.size(), 2u);
  EXPECT_EQ(env.object_sels, std::vector<Mword>{ 0x7003 });

  Tb_entry const &ipc = *env.taken[0];
  EXPECT_EQ(ipc.number, 42u);                 // committed
  EXPECT_EQ(ipc.tsc, 777u);                   // the ring's stamp is kept
  EXPECT_EQ(ipc.ip, env.pc);
  EXPECT_EQ(ipc.ctx, env.context);
  EXPECT_EQ(ipc.kclock, 888u);               // the writer keeps the ring's clock
  EXPECT_EQ(ipc.type, Tb_entry::Ipc);
  EXPECT_EQ(ipc.cpu, 1);
  EXPECT_EQ(ipc.payload[0], tag);
  EXPECT_EQ(ipc.payload[1], 0x1111u);
  EXPECT_EQ(ipc.payload[2], 0x2222u);
  EXPECT_EQ(ipc.payload[3], 0x7003u);
  EXPECT_EQ(ipc.payload[4], env.obj);
  EXPECT_EQ(ipc.payload[5], 0xbeefu);
  EXPECT_EQ(ipc.payload[6], 0x04000400u);

  Tb_entry const &res = *env.taken[1];
  EXPECT_EQ(res.number, 43u);
  EXPECT_EQ(res.ip, env.pc);
  EXPECT_EQ(res.ctx, env.context);
  EXPECT_EQ(res.kclock, 888u);
  EXPECT_EQ(res.type, Tb_entry::Ipc_res);
  EXPECT_EQ(res.cpu, 1);
  EXPECT_EQ(res.payload8[0], 1);             // the call had a send phase
  EXPECT_EQ(res.payload8[1], 0);
  EXPECT_EQ(res.payload[0], 0x8000u);
  EXPECT_EQ(res.payload[1], 0x3333u);
  EXPECT_EQ(res.payload[2], 0x4444u);
  EXPECT_EQ(res.payload[3], 4u);
  EXPECT_EQ(res.payload[4], 0x4242u);
  EXPECT_EQ(res.payload[5], 0x7003u);
  EXPECT_EQ(res.payload[6], 42u);            // the call record's committed number
}

TEST(Ipc_log_records, result_record_of_a_receive_has_no_send_mark)
{
  Fake_env env;
  Syscall_frame f = frame(0, 0xfffff802);
  Ipc_log::invoke_logged(env, on_to_buffer(), &f);
  ASSERT_EQ(env.taken.size(), 2u);
  EXPECT_EQ(env.taken[1]->payload8[0], 0);
  EXPECT_EQ(env.taken[1]->payload[5], 0xfffff802u);
}

TEST(Ipc_log_records, no_result_record_without_results_or_once_logging_went_off)
{
  Fake_env env;
  Syscall_frame f = frame(0, 0x5003);
  Ipc_log::invoke_logged(env, on_to_buffer(false), &f);
  EXPECT_EQ(env.events, (std::vector<std::string>{ "new_entry", "invoke" }));

  // The debugger switches logging off while the call is blocked.
  Fake_env env2;
  Ipc_log_settings s = on_to_buffer();
  env2.on_invoke = [&](Syscall_frame *) { s.on = 0; };
  Ipc_log::invoke_logged(env2, s, &f);
  EXPECT_EQ(env2.events, (std::vector<std::string>{ "new_entry", "invoke" }));

  // Results switched on during the call count as well.
  Fake_env env3;
  Ipc_log_settings s3 = on_to_buffer(false);
  env3.on_invoke = [&](Syscall_frame *) { s3.results = 1; };
  Ipc_log::invoke_logged(env3, s3, &f);
  EXPECT_EQ(env3.taken.size(), 2u);
}

TEST(Ipc_log_records, unbuffered_records_go_to_the_direct_log_hook)
{
  Fake_env env;
  Ipc_log_settings s = on_to_buffer();
  s.to_buffer = 0;
  Syscall_frame f = frame(tag_with_label(1), 0x5003);
  Ipc_log::invoke_logged(env, s, &f);
  EXPECT_TRUE(env.taken.empty());
  EXPECT_EQ(env.events, (std::vector<std::string>{ "IPC", "invoke", "IPC result" }));
  ASSERT_EQ(env.direct.size(), 2u);
  Tb_entry const &ipc = env.direct[0].first;
  EXPECT_EQ(ipc.type, Tb_entry::Ipc);
  EXPECT_EQ(ipc.number, 0u);
  EXPECT_EQ(ipc.tsc, 555u);
  EXPECT_EQ(ipc.kclock, 555u);
  EXPECT_EQ(ipc.pmc1, 0u);
  EXPECT_EQ(ipc.ip, env.pc);
  EXPECT_EQ(ipc.payload[3], 0x5003u);
  Tb_entry const &res = env.direct[1].first;
  EXPECT_EQ(res.type, Tb_entry::Ipc_res);
  EXPECT_EQ(res.payload[6], 0u);
}

// ---- message words and absolute receive timeouts ---------------------------------

TEST(Ipc_log_records, absolute_receive_timeout_replaces_the_message_words)
{
  struct Case { char const *what; Mword sel; Mword timeout; unsigned lo_index; bool from_br; };
  Case const cases[] = {
    { "receive-only, absolute at br 4", 0x5002, 0x8004, 4, true },
    { "wait on own selector, absolute at br 0", 0xfffff806, 0x8000, 0, true },
    { "last valid pair", 0x5002, 0x8038, 56, true },
    { "register number beyond the last pair reads it", 0x5002, 0x803f, 56, true },
    { "a send phase keeps the message words", 0x5003, 0x8004, 0, false },
    { "relative receive timeout", 0x5002, 0x0400, 0, false },
    { "absolute send timeout only", 0x5002, 0x80040000, 0, false },
    { "infinite", 0x5002, 0, 0, false },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      qb_utcb_t u{};
      for (unsigned i = 0; i < QB_UTCB_MR_WORDS; ++i)
        u.mr[i] = 0x100 + i;
      for (unsigned i = 0; i < QB_UTCB_BR_WORDS; ++i)
        u.br[i] = 0x200 + i;
      Ipc_log::Word_pair w = Ipc_log::ipc_words(c.sel, c.timeout, &u);
      if (c.from_br)
        {
          EXPECT_EQ(w.lo, 0x200u + c.lo_index);
          EXPECT_EQ(w.hi, 0x200u + c.lo_index + 1);
        }
      else
        {
          EXPECT_EQ(w.lo, 0x100u);
          EXPECT_EQ(w.hi, 0x101u);
        }
    }
}

// ---- page faults ------------------------------------------------------------------

TEST(Pf_log, address_range)
{
  struct Case { Mword lo, hi, pfa; bool logged; };
  Case const cases[] = {
    { 0, 0, 0x1234, true },           // no range
    { 0, 0, 0, true },
    { 0x1000, 0x1fff, 0x1000, true }, // both ends belong to the range
    { 0x1000, 0x1fff, 0x1fff, true },
    { 0x1000, 0x1fff, 0x0fff, false },
    { 0x1000, 0x1fff, 0x2000, false },
    { 0, 0x1fff, 0, true },           // lo 0 with a hi is a range
    { 0, 0x1fff, 0x2000, false },
    { 0x1000, 0, 0xffffffff, true },  // hi 0 with a lo: upside down
    { 0x5000, 0x5000, 0x5000, true },
    { 0x2000, 0x1000, 0x0fff, true }, // upside down: outside [0x1000, 0x2000]
    { 0x2000, 0x1000, 0x2001, true },
    { 0x2000, 0x1000, 0x1000, false },
    { 0x2000, 0x1000, 0x1800, false },
    { 0x2000, 0x1000, 0x2000, false },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << std::hex << c.lo << ".." << c.hi << " pfa " << c.pfa);
      EXPECT_EQ(Ipc_log::pf_in_range(c.lo, c.hi, c.pfa), c.logged);
    }
}

TEST(Pf_log, record_with_interrupts_off)
{
  Fake_env env;
  env.cpu_nr = 2;
  Pf_log_settings s{};
  s.on = 1;
  s.to_buffer = 1;
  Ipc_log::log_page_fault(env, s, 0xc0333000, 0x8000f00d, 0x93000047, 0x10200);
  ASSERT_EQ(env.taken.size(), 1u);
  Tb_entry const &e = *env.taken[0];
  EXPECT_EQ(e.number, 42u);
  EXPECT_EQ(e.type, Tb_entry::Pf);
  EXPECT_EQ(e.ip, 0x10200u);
  EXPECT_EQ(e.ctx, 0xc0333000u);
  EXPECT_EQ(e.cpu, 2);
  EXPECT_EQ(e.kclock, 888u);
  EXPECT_EQ(e.payload8[0], 0);
  EXPECT_EQ(e.payload[0], 0x8000f00du);
  EXPECT_EQ(e.payload[1], 0x93000047u);
  EXPECT_EQ(e.payload[2], env.address_space);
  for (unsigned i = 3; i < 7; ++i)
    EXPECT_EQ(e.payload[i], 0u) << i;
  EXPECT_TRUE(env.irqs_off_while_writing);
  EXPECT_FALSE(env.irqs_off);
  EXPECT_EQ(env.irq_saves, 1u);
}

TEST(Pf_log, thread_restriction_range_and_direct_log)
{
  struct Case { Mword thread_id, invert, lo, hi; bool logged; };
  // The fake faulting thread is 0x11; the fault is at 0x8000.
  Case const cases[] = {
    { 0x11, 0, 0, 0, true },
    { 0x12, 0, 0, 0, false },
    { 0x11, 1, 0, 0, false },
    { 0x12, 1, 0, 0, true },
    { 0x11, 0, 0x9000, 0xa000, false },
    { 0, 0, 0x7000, 0x8000, true },
  };
  for (auto const &c : cases)
    {
      Fake_env env;
      Pf_log_settings s{};
      s.on = 1;
      s.thread_id = c.thread_id;
      s.thread_invert = c.invert;
      s.lo = c.lo;
      s.hi = c.hi;
      Ipc_log::log_page_fault(env, s, 0xc0333000, 0x8000, 7, 0x10200);
      EXPECT_TRUE(env.taken.empty());
      ASSERT_EQ(env.direct.size(), c.logged ? 1u : 0u) << std::hex << c.thread_id << " " << c.lo;
      EXPECT_EQ(env.irq_saves, c.logged ? 1u : 0u);
      if (c.logged)
        {
          EXPECT_EQ(env.direct[0].second, "PF");
          EXPECT_EQ(env.direct[0].first.type, Tb_entry::Pf);
          EXPECT_EQ(env.direct[0].first.payload[0], 0x8000u);
          EXPECT_TRUE(env.irqs_off_while_writing);
        }
    }
}

} // namespace
