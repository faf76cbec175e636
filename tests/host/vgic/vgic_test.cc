#include <gtest/gtest.h>
#include <vector>
#include "core/vcpu/vcpu_state.h"
#include "core/vcpu/vgic_queue.h"
#include "core/vcpu/vtimer_rule.h"
#include "fakes/fakes.h"
#include "platform/gic/gic_h.h"
#include "platform/uart/register_block.h"
#include "test_irq.h"

namespace {

// A GICH register block that behaves like the hardware where the kernel relies on
// it: ELSR and EISR follow from the list registers, MISR's EOI bit from EISR. The
// test plays the guest (acknowledge, EOI) on the list registers.
class Fake_gich : public Register_block
{
public:
  explicit Fake_gich(unsigned nr_lrs) : Register_block(0, 0), vtr(nr_lrs - 1) {}

  uint32_t read32(Mword r) const override
  {
    switch (r)
      {
      case Gich::Hcr: return hcr;
      case Gich::Vtr: return vtr;
      case Gich::Vmcr: return vmcr;
      case Gich::Misr: return (eisr() ? Mword(Gich::Misr_eoi) : 0) | misr_other;
      case Gich::Eisr0: return eisr();
      case Gich::Elsr0: return elsr();
      case Gich::Apr: return apr;
      default:
        if (r >= Gich::Lr0 && r < Gich::Lr0 + 4 * 8)
          return lr[(r - Gich::Lr0) / 4];
        return 0;
      }
  }
  void write32(Mword r, uint32_t v) override
  {
    writes.push_back(r);
    switch (r)
      {
      case Gich::Hcr: hcr = v; break;
      case Gich::Vmcr: vmcr = v; break;
      case Gich::Apr: apr = v; break;
      default:
        if (r >= Gich::Lr0 && r < Gich::Lr0 + 4 * 8)
          lr[(r - Gich::Lr0) / 4] = v;
      }
  }
  uint8_t read8(Mword) const override { ADD_FAILURE() << "byte access"; return 0; }
  uint16_t read16(Mword) const override { ADD_FAILURE() << "halfword access"; return 0; }
  void write8(Mword, uint8_t) override { ADD_FAILURE() << "byte access"; }
  void write16(Mword, uint16_t) override { ADD_FAILURE() << "halfword access"; }

  void guest_ack(unsigned n) { lr[n] = (lr[n] & ~Mword(Gich::Lr_state)) | Gich::Lr_active; }
  void guest_eoi(unsigned n) { lr[n] &= ~Mword(Gich::Lr_state); }

  Mword elsr() const
  {
    Mword m = 0;
    for (unsigned n = 0; n <= (vtr & 0x3f); ++n)
      if (!(lr[n] & Gich::Lr_state) && !(lr[n] & Gich::Lr_eoi))
        m |= 1u << n;
    return m;
  }
  Mword eisr() const
  {
    Mword m = 0;
    for (unsigned n = 0; n <= (vtr & 0x3f); ++n)
      if (!(lr[n] & Gich::Lr_state) && (lr[n] & Gich::Lr_eoi))
        m |= 1u << n;
    return m;
  }

  Mword hcr = Gich::Hcr_en, vtr, vmcr = 0, apr = 0, misr_other = 0;
  Mword lr[8] = {};
  std::vector<Mword> writes;
};

Mword desc(Mword vid, Mword prio = 0) { return vid | prio << 24; }

struct Virq : Vgic_irq
{
  explicit Virq(Mword d) { flags = d; }
  void injected() override { ++injections; }
  unsigned injections = 0;
};

struct Vgic : ::testing::Test
{
  Fake_gich regs{4};
  Gic_h gich{regs};
  Vgic_state s{};
  Vgic_queue q;
  Test_irq notify;
  Vgic_target live{ &s, true, true, nullptr };

  void SetUp() override { gich.init_state(&s); }

  void raise(Virq &i) { q.queue(&gich, live, i.descriptor(), &i); }
  void guest_completes(unsigned n)
  {
    regs.guest_ack(n);
    regs.guest_eoi(n);
    Mword eoi;
    if (gich.handle_eoi(&s, &eoi))
      {
        q.complete(eoi);
        q.flush_pending(&gich, &s);
      }
  }
};

TEST(Vgic_lr, descriptor_to_list_register)
{
  struct { Mword d, lr; } const cases[] = {
    { 27, 27 | Gich::Lr_pending | Gich::Lr_eoi },
    { 0x3ff | 0x1fu << 24, 0x3ff | 0x1fu << 23 | Gich::Lr_pending | Gich::Lr_eoi },
    { 5 | 1u << 23 | 3u << 24, 5 | 3u << 23 | Gich::Lr_pending | Gich::Lr_eoi | Gich::Lr_group1 },
    { 0xfc00 | 7, 7 | Gich::Lr_pending | Gich::Lr_eoi },   // bits 10-15 are no part of it
  };
  for (auto const &c : cases)
    {
      EXPECT_EQ(Gich::lr_from_descriptor(c.d), c.lr) << std::hex << c.d;
      EXPECT_FALSE(Gich::lr_from_descriptor(c.d) & Gich::Lr_hw);
    }
}

TEST_F(Vgic, fifth_interrupt_waits_until_an_eoi_frees_a_list_register)
{
  Virq i[5] = { Virq(desc(20)), Virq(desc(21)), Virq(desc(22)), Virq(desc(23)), Virq(desc(24)) };
  for (auto &v : i)
    raise(v);
  for (unsigned n = 0; n < 4; ++n)
    {
      EXPECT_EQ(i[n].lr, n + 1);
      EXPECT_EQ(regs.lr[n] & Gich::Lr_vid, 20 + n);
    }
  EXPECT_EQ(i[4].lr, 0);
  EXPECT_EQ(q.pending().first(), &i[4]);
  EXPECT_EQ(s.kernel_mask, 0xfu);

  guest_completes(2);
  EXPECT_EQ(i[2].lr, 0);
  EXPECT_FALSE(i[2].linked());
  EXPECT_EQ(i[4].lr, 3);
  EXPECT_EQ(regs.lr[2] & Gich::Lr_vid, 24u);
  EXPECT_TRUE(q.pending().empty());
  EXPECT_EQ(i[4].injections, 1u);
}

TEST_F(Vgic, raised_again_in_a_list_register_is_queued_once_and_injected_after_its_eoi)
{
  Virq t(desc(27));
  raise(t);
  raise(t);
  EXPECT_EQ(t.queued, 1);
  EXPECT_TRUE(q.pending().empty());
  raise(t);   // still once
  EXPECT_EQ(t.queued, 1);
  EXPECT_TRUE(q.pending().empty());

  guest_completes(0);
  EXPECT_EQ(t.queued, 0);
  EXPECT_EQ(t.lr, 1);
  EXPECT_EQ(t.injections, 2u);
  EXPECT_EQ(regs.lr[0], Gich::lr_from_descriptor(27));
}

TEST_F(Vgic, waiting_interrupts_are_flushed_in_priority_order)
{
  Virq fill[4] = { Virq(desc(1)), Virq(desc(2)), Virq(desc(3)), Virq(desc(4)) };
  for (auto &v : fill)
    raise(v);
  Virq low(desc(40, 9)), high(desc(41, 2)), high2(desc(42, 2));
  raise(low);
  raise(high);
  raise(high2);
  guest_completes(1);
  EXPECT_EQ(high.lr, 2);
  guest_completes(3);
  EXPECT_EQ(high2.lr, 4);
  guest_completes(0);
  EXPECT_EQ(low.lr, 1);
}

TEST_F(Vgic, interrupt_for_a_vcpu_off_its_guest_waits_and_raises_the_notification)
{
  Virq t(desc(27));
  Vgic_target off{ &s, false, false, &notify };
  q.queue(&gich, off, t.descriptor(), &t);
  q.queue(&gich, off, t.descriptor(), &t);   // waiting already: nothing more
  EXPECT_EQ(q.pending().first(), &t);
  EXPECT_EQ(t.queued, 0);
  EXPECT_EQ(notify.hits.size(), 1u);
  EXPECT_TRUE(regs.writes.empty());

  // Back in its guest, the next flush injects it.
  q.flush_pending(&gich, &s);
  EXPECT_EQ(t.lr, 1);
}

TEST_F(Vgic, not_direct_injection_uses_the_record)
{
  Virq t(desc(30));
  Vgic_target saved{ &s, true, false, nullptr };
  s.elsr = 0x4;
  q.queue(&gich, saved, t.descriptor(), &t);
  EXPECT_EQ(t.lr, 3);
  EXPECT_EQ(s.lr[2], Gich::lr_from_descriptor(30));
  EXPECT_EQ(s.elsr, 0u);
  EXPECT_TRUE(regs.writes.empty());
}

TEST_F(Vgic, dequeue_results)
{
  struct Case { char const *what; bool ack; bool raise_twice; bool force; int result; bool stays; };
  Case const cases[] = {
    { "pending, not forced", false, false, false, Vgic_queue::From_lr, false },
    { "active, not forced", true, false, false, Vgic_queue::Active_left, true },
    { "active, forced", true, false, true, Vgic_queue::Forced_active, false },
    { "active and raised again, forced", true, true, true, Vgic_queue::Forced_active_requeued, false },
  };
  for (auto const &c : cases)
    {
      Fake_gich r(4);
      Gic_h g(r);
      Vgic_state st{};
      g.init_state(&st);
      Vgic_queue vq;
      Vgic_target t{ &st, true, true, nullptr };
      Virq v(desc(33));
      vq.queue(&g, t, v.descriptor(), &v);
      if (c.raise_twice)
        vq.queue(&g, t, v.descriptor(), &v);
      if (c.ack)
        r.guest_ack(0);
      EXPECT_EQ(vq.dequeue(&g, t, &v, c.force), c.result) << c.what;
      EXPECT_EQ(v.linked(), c.stays) << c.what;
      EXPECT_EQ(r.lr[0] != 0, c.ack) << c.what;   // an active one is never torn out
      EXPECT_EQ(st.kernel_mask, c.stays ? 1u : 0u) << c.what;
      if (!c.stays)
        {
          EXPECT_EQ(v.queued, 0) << c.what;
        }
    }

  Virq idle(desc(34));
  EXPECT_EQ(q.dequeue(&gich, live, &idle, true), Vgic_queue::Not_queued);
  Virq fill[4] = { Virq(desc(1)), Virq(desc(2)), Virq(desc(3)), Virq(desc(4)) };
  for (auto &v : fill)
    raise(v);
  raise(idle);
  EXPECT_EQ(q.dequeue(&gich, live, &idle, false), Vgic_queue::From_pending);
  EXPECT_FALSE(idle.linked());
}

TEST_F(Vgic, clear_on_a_running_vcpu_reads_the_live_list_register)
{
  Virq v(desc(33));
  raise(v);
  regs.guest_ack(0);    // the record still says pending
  ASSERT_TRUE(s.lr[0] & Gich::Lr_pending);
  EXPECT_EQ(q.dequeue(&gich, live, &v, false), Vgic_queue::Active_left);
  EXPECT_TRUE(regs.lr[0] & Gich::Lr_active);

  // Not running: the record is the truth.
  Vgic_target saved{ &s, true, false, nullptr };
  EXPECT_EQ(q.dequeue(&gich, saved, &v, false), Vgic_queue::From_lr);
  EXPECT_EQ(s.lr[0], 0u);
  EXPECT_EQ(s.elsr & 1, 1u);
}

TEST_F(Vgic, maintenance_with_another_reason_leaves_the_guest)
{
  Virq v(desc(27));
  raise(v);
  regs.guest_eoi(0);
  regs.misr_other = 0x8;   // NP: no list register pending
  Mword eoi;
  EXPECT_FALSE(gich.handle_eoi(&s, &eoi));
  EXPECT_EQ(eoi, 1u);
  EXPECT_EQ(regs.lr[0], 0u);

  Vgic_state none{};
  gich.init_state(&none);
  EXPECT_FALSE(gich.handle_eoi(&none, &eoi));
  EXPECT_EQ(eoi, 0u);
}

TEST(Vgic_init, list_register_count)
{
  struct { unsigned lrs; Mword vtr_lrs; bool panics; } const cases[] = {
    { 4, 3, false }, { 8, 3, false }, { 16, 3, false }, { 3, 0, true }, { 1, 0, true },
  };
  for (auto const &c : cases)
    {
      Fake_gich r(c.lrs);
      r.vtr |= 0x90000000;   // the priority and preemption bits are kept
      Gic_h g(r);
      Vgic_state st;
      memset(&st, 0xa5, sizeof(st));
      if (c.panics)
        {
          try { g.init_state(&st); FAIL() << c.lrs; }
          catch (Fake::Kernel_stop const &e)
            { EXPECT_STREQ(e.what(), "Panic: GIC implements fewer virtual line registers than required."); }
          continue;
        }
      g.init_state(&st);
      EXPECT_EQ(st.vtr, 0x90000000 | c.vtr_lrs) << c.lrs;
      EXPECT_EQ(st.kernel_mask, 0u);
      EXPECT_EQ(st.elsr, 0xfu);
      for (Mword w : st.lr)
        EXPECT_EQ(w, 0u);
      EXPECT_EQ(st.vtimer_config, 0u);
    }
}

TEST_F(Vgic, load_state_validates_what_the_monitor_wrote)
{
  struct { Mword in, loaded; } const lrs[] = {
    { Gich::Lr_hw | 26u << 10 | 26 | Gich::Lr_pending, 26 | Gich::Lr_pending },   // a kernel PPI behind a hardware LR
    { Gich::Lr_hw | 58u << 10 | 58 | Gich::Lr_active, 58 | Gich::Lr_active },
    { 1023 | Gich::Lr_pending, 0 },
    { 5 | 2u << 10 | Gich::Lr_group1 | Gich::Lr_pending | 7u << 23,
      5 | 2u << 10 | Gich::Lr_group1 | Gich::Lr_pending | 7u << 23 },
  };
  for (unsigned n = 0; n < 4; ++n)
    s.lr[n] = lrs[n].in;
  s.hcr = 0xffffffff;
  s.vmcr = 0xffffffff;
  s.apr = 0x3;
  gich.load_state(&s, true, true);
  for (unsigned n = 0; n < 4; ++n)
    EXPECT_EQ(regs.lr[n], lrs[n].loaded) << n;
  EXPECT_EQ(regs.hcr, 0xffu);
  EXPECT_EQ(regs.vmcr, Mword(Gich::Vmcr_fields));
  EXPECT_EQ(regs.apr, 3u);
  EXPECT_EQ(regs.writes.back(), Mword(Gich::Hcr));   // the interface comes on last

  for (bool to_user : { false, true })
    {
      s.hcr = to_user ? Mword(0xfe) : Mword(Gich::Hcr_en);   // off, or not to the guest
      regs.writes.clear();
      gich.load_state(&s, to_user, true);
      EXPECT_EQ(regs.hcr, 0u);
      EXPECT_EQ(regs.vmcr, 0u);
      EXPECT_EQ(regs.writes, (std::vector<Mword>{ Gich::Hcr, Gich::Vmcr, Gich::Apr }));
    }
}

TEST_F(Vgic, save_state_hides_the_kernels_completed_list_registers)
{
  Virq v(desc(27));
  raise(v);
  regs.guest_eoi(0);
  ASSERT_TRUE(gich.save_state(&s));
  EXPECT_EQ(s.eisr, 0u);
  EXPECT_EQ(s.misr & Gich::Misr_eoi, 0u);
  EXPECT_EQ(s.elsr, 0xeu);

  regs.hcr = 0;
  s.misr = 0x1234;
  EXPECT_FALSE(gich.save_state(&s));
  EXPECT_EQ(s.misr, 0x1234u);
}

TEST(Vcpu_state_rules, vtimer_mask_rule)
{
  using namespace Vcpu_state;
  for (Mword bits = 0; bits < 16; ++bits)
    {
      Mword vt = bits << 16;
      bool via = vt & Vt_via_vgic, en = vt & Vt_enabled, pend = vt & Vt_pending, act = vt & Vt_active;
      EXPECT_EQ(vtimer_masked(vt | 27), via && (!en || pend || act)) << std::hex << vt;
    }
}

TEST(Vcpu_state_rules, untrusted_words)
{
  using namespace Vcpu_state;
  struct { Mword hcr, hcr2; bool ok; } const hcrs[] = {
    { 0x0838103f, 0, true },
    { 0x0838103f | 0x6000, 0, true },
    { 0x0038103f, 0, false },                 // TGE clear: the monitor at PL1
    { 0x0838103f & ~Mword(1), 0, false },     // no stage-2 translation
    { 0x0838103f | 0x8000, 0, false },        // TTLB
    { 0x0838103f | 0x40000000, 0, false },    // upper bits
    { 0x0838103f, 1, false },
  };
  for (auto const &c : hcrs)
    {
      EXPECT_EQ(host_hcr_acceptable(c.hcr, c.hcr2), c.ok) << std::hex << c.hcr;
      Mword built = host_hcr(c.hcr);
      EXPECT_EQ(built & Host_hcr_fixed, Mword(Host_hcr_fixed));
      EXPECT_EQ(built & ~Mword(Host_hcr_fixed | Host_hcr_monitor_bits), 0u);
    }
  EXPECT_EQ(host_hcr(0), Mword(Host_hcr_fixed));

  struct { Mword psr; bool ext; Mword resumed; } const psrs[] = {
    { 0x600001d0, true, 0x600001d0 },   // usr
    { 0x000001d1, true, 0x000001d1 },   // fiq
    { 0x000001d2, true, 0x000001d2 },   // irq
    { 0x000001d3, true, 0x000001d3 },   // svc
    { 0x000001d7, true, 0x000001d7 },   // abt
    { 0x000001db, true, 0x000001db },   // und
    { 0x000001df, true, 0x000001df },   // sys
    { 0x000001da, true, 0x000001df },   // hyp
    { 0x000001d6, true, 0x000001df },   // monitor
    { 0x000001c0, true, 0x000001df },   // no mode at all
    { 0x000001d3, false, 0x000001d0 },  // a plain vCPU's guest is a user program
  };
  for (auto const &c : psrs)
    EXPECT_EQ(guest_psr(c.psr, c.ext), c.resumed) << std::hex << c.psr << " " << c.ext;

  // The monitor's entry: flags and masks kept, ARM state without an if-then block
  // or the guest's endianness, never a mode the guest had.
  struct { Mword psr; bool tge; Mword entered; } const upcalls[] = {
    { 0xf80f0010, true, 0xf80f01d0 },   // flags, Q and GE survive
    { 0x000001da, true, 0x000001d0 },   // hyp never
    { 0x000001d3, false, 0x000001df },  // TGE clear: system mode
    { 0x0600fc3f, true, 0x000001d0 },   // Thumb with an if-then state
    { 0x00100210, true, 0x000001d0 },   // bit 20 and big-endian data
  };
  for (auto const &c : upcalls)
    EXPECT_EQ(upcall_psr(c.psr, c.tge), c.entered) << std::hex << c.psr << " " << c.tge;

  EXPECT_EQ(sanitize_vtimer(0xffffffff), Mword(Vt_fields));
  EXPECT_EQ(sanitize_vtimer(0x1b | Vt_via_vgic | Vt_enabled), 0x1b | Vt_via_vgic | Vt_enabled);
  EXPECT_EQ(upcall_err(0xffffffff, Irq_vtimer), 0xf7ff0001u);
  EXPECT_EQ(upcall_err(0, Irq_maintenance), 0xf4000000u);
}

TEST_F(Vgic, untrusted_kernel_mask_and_elsr_stay_within_four_list_registers)
{
  s.kernel_mask = 0xfffffff0;
  s.elsr = 0xfffffff0;
  Virq v(desc(9));
  Vgic_target saved{ &s, true, false, nullptr };
  q.queue(&gich, saved, v.descriptor(), &v);
  EXPECT_EQ(v.lr, 0);   // no free register among the four
  Mword eoi;
  EXPECT_FALSE(gich.handle_eoi(&s, &eoi));
  for (Mword r : regs.writes)
    EXPECT_LT(r, Mword(Gich::Lr0 + 16));
}

} // namespace

namespace {

TEST(Vcpu_state_rules, vtimer_interrupt_decision)
{
  using Vtimer_rule::Action;
  using namespace Vcpu_state;
  Mword const ext = Thread_ext_vcpu_enabled, user = Thread_vcpu_user, vcpu = Thread_vcpu_enabled;
  struct { Mword state, vt; Action action; Mword vt_after; } const cases[] = {
    // Anybody but an extended vCPU in its guest: silenced, its word untouched.
    { 0, Vt_via_vgic | Vt_enabled, Action::Silence, Vt_via_vgic | Vt_enabled },
    { vcpu | user, Vt_via_vgic | Vt_enabled, Action::Silence, Vt_via_vgic | Vt_enabled },
    { vcpu | ext, Vt_via_vgic | Vt_enabled, Action::Silence, Vt_via_vgic | Vt_enabled },
    { vcpu | ext | user, 0, Action::Upcall, 0 },
    { vcpu | ext | user, Vt_via_vgic | Vt_enabled, Action::Inject, Vt_via_vgic | Vt_enabled | Vt_pending },
    { vcpu | ext | user, Vt_via_vgic | Vt_enabled | Vt_pending, Action::Keep_pending,
      Vt_via_vgic | Vt_enabled | Vt_pending },
    { vcpu | ext | user, Vt_via_vgic, Action::Keep_pending, Vt_via_vgic | Vt_pending },
    { vcpu | ext | user, Vt_via_vgic | Vt_enabled | Vt_active, Action::Keep_pending,
      Vt_via_vgic | Vt_enabled | Vt_active | Vt_pending },
  };
  for (auto const &c : cases)
    {
      Mword vt = c.vt;
      EXPECT_EQ(Vtimer_rule::decide(c.state, &vt), c.action) << std::hex << c.state << " " << c.vt;
      EXPECT_EQ(vt, c.vt_after) << std::hex << c.state << " " << c.vt;
      // After the decision the physical interrupt's mask follows the rule.
      if (c.action == Action::Inject || c.action == Action::Keep_pending)
        {
          EXPECT_TRUE(vtimer_masked(vt));
        }
    }
}

} // namespace
