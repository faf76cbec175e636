// The log-event table from the kernel's own site records: one visible record per
// event in name order, the further places behind them, types from 9.
#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <string>
#include <vector>
#include "core/drq/tb_entry_drq.h"
#include "core/tb_entry_csw.h"
#include "core/vcpu/tb_entry_vcpu.h"
#include "core/ipi/tb_entry_thread.h"
#include "core/sched/tb_entry_sched.h"
#include "debugger/log_event_table.h"
#include "debugger/tbuf.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/irq/irq_chip.h"
#include "platform/irq/tb_entry_irq.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/rcu/tb_entry_rcu.h"

Cpu_number current_cpu() { return Cpu_number::boot_cpu(); }

namespace {

TEST(Log_event_table, sorted_split_and_typed)
{
  uint8_t sites[16] = {};
  auto at = [&](int i) { return Address(reinterpret_cast<uintptr_t>(&sites[i])); };
  // The order the linker happens to give, with several places of one event.
  std::vector<Telv_log_site_pair> pairs = {
    { &rcu_idle_log_event, at(0) },       { &drq_log_event, at(1) },
    { &rcu_call_log_event, at(2) },       { &drq_log_event, at(3) },
    { &sched_load_log_event, at(4) },     { &rcu_idle_log_event, at(5) },
    { &irq_trigger_log_event, at(6) },  { &irq_trigger_log_event, at(7) },
    { &drq_log_event, at(8) },            { &sched_load_log_event, at(9) }, 
    { &pf_invalid_log_event, at(10) },    { &rcu_callbacks_log_event, at(11) },
  };
  Log_event_table t;
  ASSERT_EQ(t.build(pairs.data(), unsigned(pairs.size())), 7u);
  EXPECT_EQ(t.records(), 12u);
  std::vector<std::string> names;
  for (unsigned i = 0; i < t.visible(); ++i)
    names.push_back(t.at(i).name);
  std::vector<std::string> want = { "DRQ handling", "IRQ-Object triggers", "Page fault invalid pager",
                                    "Rcu call", "Rcu callbacks", "Rcu idle",
                                    "Scheduling context load" };
  EXPECT_EQ(names, want);
  EXPECT_STREQ(Log_event_table::short_name(t.at(6)), "sch");
  EXPECT_STREQ(t.of_type(9)->name, "DRQ handling");
  EXPECT_STREQ(t.of_type(15)->name, "Scheduling context load");
  EXPECT_EQ(t.of_type(16), nullptr);
  EXPECT_EQ(t.of_type(8), nullptr);

  std::set<uint8_t *> drq;
  t.for_each_place(0, [&](uint8_t *p) { drq.insert(p); });
  EXPECT_EQ(drq, (std::set<uint8_t *>{ &sites[1], &sites[3], &sites[8] }));

  // Found by name or short name, from a start index on.
  EXPECT_EQ(t.find("rcu"), 3);
  EXPECT_EQ(t.find("rcu", 4), 4);
  EXPECT_EQ(t.find("Rcu idle"), 5);
  EXPECT_EQ(t.find("nothing"), -1);
}

TEST(Log_event_records, carry_the_formatter_of_their_event)
{
  Tb_entry e{};
  e.payload[0] = 0xdeadb000;
  e.payload[1] = 5;
  e.payload[2] = 0x80000007;
  char text[64];
  String_buffer b(text, sizeof(text));
  ASSERT_TRUE(pf_invalid_log_event.formatter);
  pf_invalid_log_event.formatter->print(b, e);
  EXPECT_STREQ(text, "InvCap C:5 pfa=deadb000 err=80000007");
  EXPECT_EQ(sched_save_log_event.formatter, nullptr);   // printed in the generic layout

  // An interrupt object's trigger: pin, chip, and the object (by debug id when known).
  struct Chip : Irq_chip
  {
    void mask(Mword) override {}
    void unmask(Mword) override {}
    void ack(Mword) override {}
    void mask_and_ack(Mword) override {}
    int set_mode(Mword, Mword) override { return 0; }
    bool is_edge_triggered(Mword) const override { return true; }
    bool set_cpu(Mword, unsigned) override { return false; }
    void unbind(Irq_base *) override {}
    char const *chip_type() const override { return "GIC"; }
  } chip;
  Tb_entry t{};
  t.payload[0] = 0xf0441f20;
  t.payload[1] = Mword(reinterpret_cast<uintptr_t>(static_cast<Irq_chip *>(&chip)));
  t.payload[2] = 0x3a;
  String_buffer tb(text, sizeof(text));
  ASSERT_TRUE(irq_trigger_log_event.formatter);
  irq_trigger_log_event.formatter->print(tb, t);
  char want[64];
  snprintf(want, sizeof(want), "0x3a/58 @ chip GIC (%p) irq=0xf0441f20",
           static_cast<void *>(static_cast<Irq_chip *>(&chip)));
  EXPECT_STREQ(text, want);
}

// A context switch names the destination, what was asked for and its lock count
// only where they say something, and the scheduling context's owner only when the
// source runs on another's time.
TEST(Context_switch_records, print_what_differs_from_a_plain_switch)
{
  struct Case { Mword owner, dst_orig; Smword lck; char const *text; };
  Case const cases[] = {
    { 0x100, 0x200, 0, " ==> 200 ()  krnl c0001234 @ 00010abc" },
    { 0x300, 0x200, 0, "(300) ==> 200 ()  krnl c0001234 @ 00010abc" },
    { 0x100, 0x400, 2, " ==> 200 (want 400 lck 2)  krnl c0001234 @ 00010abc" },
    { 0x100, 0x200, 1, " ==> 200 (lck 1)  krnl c0001234 @ 00010abc" },
  };
  for (Case const &c : cases)
    {
      Tb_entry e{};
      e.ctx = 0x100;
      e.payload[Tb_entry_csw::Dst] = 0x200;
      e.payload[Tb_entry_csw::Dst_orig] = c.dst_orig;
      e.payload[Tb_entry_csw::Lock_cnt] = Mword(c.lck);
      e.payload[Tb_entry_csw::Kernel_ip] = 0xc0001234;
      e.payload[Tb_entry_csw::User_pc] = 0x10abc;
      e.payload[Tb_entry_csw::Sched_owner] = c.owner;
      char text[96];
      String_buffer b(text, sizeof(text));
      csw_log_event.formatter->print(b, e);
      EXPECT_STREQ(text, c.text);
    }
}

// A vCPU event prints by its kind byte; an exception its class byte, the IPC kind
// the sender by debug id where one is known.
TEST(Vcpu_records, print_by_kind)
{
  struct Case { uint8_t kind; char const *text; };
  Case const cases[] = {
    { 0, "ret pc=10abc sp=7fff0 state=81 task=D:2a" },
    { 4, "fret pc=10abc sp=7fff0 state=81 task=D:2a" },
    { 1, "ipc from D:10abc task=D:81 sp=7fff0" },
    { 2, "exc #24 err=93000046 pc=10abc sp=7fff0 state=81 task=D:2a" },
    { 3, "pf  pc=10abc pfa=7fff0 err=93000046 state=81 task=D:2a" },
    { 9, "vcpu: unknown" },
  };
  for (Case const &c : cases)
    {
      Tb_entry e{};
      e.at<Mword>(Tb_entry_vcpu::State) = 0x81;
      e.at<Mword>(Tb_entry_vcpu::Pc) = 0x10abc;
      e.at<Mword>(Tb_entry_vcpu::Sp_or_pfa) = 0x7fff0;
      e.at<Mword>(Tb_entry_vcpu::Task) = 0x2a;
      e.at<Mword>(Tb_entry_vcpu::Err) = 0x93000046;
      e.at<uint8_t>(Tb_entry_vcpu::Kind_byte) = c.kind;
      e.at<uint8_t>(Tb_entry_vcpu::Class_byte) = 0x24;
      char text[96];
      String_buffer b(text, sizeof(text));
      ASSERT_TRUE(vcpu_log_event.formatter);
      vcpu_log_event.formatter->print(b, e);
      EXPECT_STREQ(text, c.text) << int(c.kind);
    }
}

// What a trap upcall records: the class of an exception comes from its error word.
TEST(Vcpu_records, log_keeps_the_layout)
{
  Tb_entry_vcpu::log(12, { Tb_entry_vcpu::Exception, 0x81, 0x10abc, 0x7fff0, 0x2a, 0x93000046 });
  Tb_entry const *e = Telv_tbuf::ring().lookup(0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), 12u);
  EXPECT_EQ(e->ip, 0x10abcu);
  EXPECT_EQ(e->at<Mword>(Tb_entry_vcpu::Err), 0x93000046u);
  EXPECT_EQ(e->at<uint8_t>(Tb_entry_vcpu::Kind_byte), 2);
  EXPECT_EQ(e->at<uint8_t>(Tb_entry_vcpu::Class_byte), 0x93000046u >> 26);
}

} // namespace
