// The kernel side of the logging entry: the switch of table entry 0, the unbound
// debug-id hooks, and what the entry takes from the calling context.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "objects/syscall/sys_invoke_logged.h"
#include "core/context.h"
#include "entry_fakes.h"
#include "objects/syscall/sys_invoke.h"
#include "fakes/fakes.h"

namespace {

std::vector<std::pair<Tb_entry, std::string>> printed;
void capture(Tb_entry *e, char const *what) { printed.emplace_back(*e, what); }

unsigned reply_partner_asks;
Kobject_iface *count_reply_partner(Context *) { ++reply_partner_asks; return nullptr; }
Mword id_0x11(Context const *) { return 0x11; }

// A context block as the entry sees it: the context at the bottom, the user
// registers in the last 80 bytes. Only the fields the entry reads are set.
struct Logging_entry : testing::Test
{
  alignas(4096) unsigned char block[4096];
  qb_utcb_t utcb{};
  Context *self = reinterpret_cast<Context *>(block);

  void SetUp() override
  {
    std::memset(block, 0, sizeof(block));
    self->set_utcb(0x7000, reinterpret_cast<Address>(&utcb));
    self->regs()->pc = 0x10074;
    Entry_fake::running = self;
    Entry_fake::cpu = 0;
    Entry_fake::plain_calls = 0;
    Entry_fake::on_plain = nullptr;
    Fake::reset();
    printed.clear();
    reply_partner_asks = 0;
    Telv::ipc_log = Ipc_log_settings{};
    Telv::pf_log = Pf_log_settings{};
    Telv::direct_log = capture;
  }

  void TearDown() override
  {
    Telv::direct_log = nullptr;
    Telv::ipc_log = Ipc_log_settings{};
    Syscall_logging::context_dbg_id = saved_ctx_id;
    Syscall_logging::reply_partner = saved_partner;
    Entry_fake::running = nullptr;
  }

  Syscall_frame *frame() { return reinterpret_cast<Syscall_frame *>(&self->regs()->r[0]); }

  decltype(Syscall_logging::context_dbg_id) saved_ctx_id = Syscall_logging::context_dbg_id;
  decltype(Syscall_logging::reply_partner) saved_partner = Syscall_logging::reply_partner;
};

TEST_F(Logging_entry, switch_puts_either_entry_into_table_slot_0)
{
  Syscall_logging::set(true);
  EXPECT_EQ(Syscall::table[Syscall::Invoke], &sys_invoke_object_logged);
  // Logged calls must not pass the log by on the fast path.
  EXPECT_EQ(syscall_fast_entry, &Syscall::no_fast_entry);
  Syscall_logging::set(false);
  EXPECT_EQ(Syscall::table[Syscall::Invoke], &sys_invoke_object);
  EXPECT_EQ(syscall_fast_entry, &sys_invoke_fast);
}

TEST_F(Logging_entry, unbound_hooks_answer_no_id_and_no_partner)
{
  EXPECT_EQ(Syscall_logging::context_dbg_id(self), ~Mword(0));
  EXPECT_EQ(Syscall_logging::task_dbg_id(self), ~Mword(0));
  EXPECT_EQ(Syscall_logging::reply_partner(self), nullptr);
}

TEST_F(Logging_entry, records_carry_the_callers_pc_context_cpu_and_utcb)
{
  Telv::ipc_log.on = 1;
  Telv::ipc_log.results = 1;
  Entry_fake::cpu = 3;
  utcb.mr[0] = 0xaaaa;
  utcb.mr[1] = 0xbbbb;
  frame()->tag = qb_msg_tag(0, 2, 0, 0).raw;
  frame()->obj_ref = 0x5003;            // no capability table: names nothing
  Entry_fake::on_plain = [](Syscall_frame *f) { f->tag = 0x8000; };

  sys_invoke_object_logged(frame());

  EXPECT_EQ(Entry_fake::plain_calls, 1u);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].second, "IPC");
  Tb_entry const &ipc = printed[0].first;
  EXPECT_EQ(ipc.ip, 0x10074u);
  EXPECT_EQ(ipc.ctx, reinterpret_cast<Mword>(self));
  EXPECT_EQ(ipc.cpu, 3);
  EXPECT_EQ(ipc.payload[1], 0xaaaau);
  EXPECT_EQ(ipc.payload[2], 0xbbbbu);
  EXPECT_EQ(ipc.payload[4], ~Mword(0));
  EXPECT_EQ(printed[1].second, "IPC result");
  EXPECT_EQ(printed[1].first.payload[0], 0x8000u);
}

TEST_F(Logging_entry, reply_partner_is_only_looked_at)
{
  Telv::ipc_log.on = 1;
  Syscall_logging::reply_partner = count_reply_partner;
  frame()->obj_ref = QB_OP_REPLY | QB_OP_SEND;
  sys_invoke_object_logged(frame());
  EXPECT_EQ(reply_partner_asks, 1u);
  EXPECT_EQ(Entry_fake::plain_calls, 1u);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].first.payload[4], ~Mword(0));
}

TEST_F(Logging_entry, thread_restriction_uses_the_bound_debug_id)
{
  Telv::ipc_log.on = 1;
  Telv::ipc_log.thread_id = 0x11;
  frame()->obj_ref = 0x5003;
  sys_invoke_object_logged(frame());    // unbound: ~0 is not thread 0x11
  EXPECT_TRUE(printed.empty());

  Syscall_logging::context_dbg_id = id_0x11;
  sys_invoke_object_logged(frame());
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(Entry_fake::plain_calls, 2u);
}

TEST_F(Logging_entry, page_fault_record_names_the_faulting_context_and_current_space)
{
  self->set_space(reinterpret_cast<void *>(0x40001000));
  Telv::pf_log.on = 1;
  static unsigned char other[64];
  log_page_fault(reinterpret_cast<Context *>(other), 0x8000, 0x93000047, 0x10200);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].second, "PF");
  EXPECT_EQ(printed[0].first.ctx, reinterpret_cast<Mword>(other));
  EXPECT_EQ(printed[0].first.ip, 0x10200u);
  EXPECT_EQ(printed[0].first.payload[2], 0x40001000u);
  EXPECT_FALSE(Fake::cpu.irqs_off);     // interrupts come back as they were
}

TEST_F(Logging_entry, without_a_debugger_hook_unbuffered_records_go_nowhere)
{
  Telv::direct_log = nullptr;
  Telv::ipc_log.on = 1;
  Telv::ipc_log.results = 1;
  frame()->obj_ref = 0x5003;
  sys_invoke_object_logged(frame());
  EXPECT_EQ(Entry_fake::plain_calls, 1u);
}

} // namespace
