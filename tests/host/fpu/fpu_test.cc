#include <gtest/gtest.h>
#include <string>
#include "fake_console.h"
#include "fake_cp15.h"
#include "fake_vfp.h"
#include "platform/console/kout.h"
#include "platform/fpu/fpu.h"
#include "platform/fpu/fpu_state.h"

class Context {};

namespace {

enum : Mword { En = 0x40000000, Ex = 0x80000000, Fp2v = 0x10000000 };

struct Fpu_test : ::testing::Test
{
  Fake_console con;
  void SetUp() override
  {
    Fake::reset();
    Fake::reset_cp15();
    Fake::reset_vfp();
    Fake::cp15.hcptr = 0x001033ff;      // as the CPU set-up leaves it
    set_console_output(&con);
  }
  void TearDown() override { set_console_output(nullptr); }

  // The unit as the boot CPU's start leaves it, with the console text cleared.
  Fpu &boot_fpu()
  {
    Fpu::init(0, false);
    con.accepted.clear();
    return Fpu::of(0);
  }

  static void fill_registers(Mword base)
  {
    for (unsigned i = 0; i < 64; ++i)
      Fake::vfp.d[i] = base + i;
    Fake::vfp.fpscr = base + 100;
    Fake::vfp.fpinst = base + 101;
    Fake::vfp.fpinst2 = base + 102;
  }
};

TEST_F(Fpu_test, boot_cpu_init_announces_the_unit_and_leaves_it_trapping)
{
  Fpu::init(0, false);
  EXPECT_EQ(con.accepted,
            "FPU: Initialize\r\n"
            "FPU0: Subarch: 2, Part: 30, Rev: 5, Var: 7, Impl: 41\r\n");

  Fpu &f = Fpu::of(0);
  EXPECT_EQ(f.fpsid(), 0x41023075u);
  EXPECT_EQ(Fake::cp15.cpacr & 0x00f00000, 0x00f00000u);
  EXPECT_EQ(Fake::cp15.hcptr, 0x001033ffu | 0xc00);
  EXPECT_FALSE(Fpu::is_enabled());
  EXPECT_TRUE(Fpu::has_d32());
  EXPECT_EQ(f.owner(), nullptr);
  // The unit itself stays enabled behind the trap, and so does the saved value.
  EXPECT_TRUE(Fake::vfp.fpexc & En);
  EXPECT_TRUE(f.saved_fpexc() & En);
}

TEST_F(Fpu_test, further_cpus_and_resume_print_less)
{
  Fpu::init(1, false);
  EXPECT_EQ(con.accepted, "FPU1: Subarch: 2, Part: 30, Rev: 5, Var: 7, Impl: 41\r\n");

  con.accepted.clear();
  Fake::cp15.hcptr = 0x001033ff;
  Fpu::init(0, true);
  EXPECT_EQ(con.accepted, "");
  EXPECT_FALSE(Fpu::is_enabled());
}

TEST_F(Fpu_test, fpsid_fields_are_decoded_without_the_software_bit)
{
  Fake::vfp.fpsid = 0x41833094;         // bit 23: software implementation
  Fpu::init(2, false);
  EXPECT_EQ(con.accepted, "FPU2: Subarch: 3, Part: 30, Rev: 4, Var: 9, Impl: 41\r\n");
}

TEST_F(Fpu_test, thirty_two_double_registers_by_fpsid_and_mvfr0)
{
  struct Case { Mword fpsid; Mword mvfr0; bool d32; };
  Case const cases[] = {
    { 0x41023075, 0x10110222, true },
    { 0x41023075, 0x10110221, false },   // 16 double registers
    { 0x41043075, 0x00000002, true },    // bit 18 alone counts
    { 0x41013075, 0x10110222, false },   // subarchitecture without MVFR registers
  };
  for (Case const &k : cases)
    {
      Fake::reset_vfp();
      Fake::cp15.hcptr = 0x001033ff;
      Fake::vfp.fpsid = k.fpsid;
      Fake::vfp.mvfr0 = k.mvfr0;
      Fpu::init(0, false);
      EXPECT_EQ(Fpu::has_d32(), k.d32) << std::hex << k.fpsid << " " << k.mvfr0;
    }

  // Only the boot CPU decides.
  Fake::cp15.hcptr = 0x001033ff;
  Fake::vfp.mvfr0 = 0x10110222;
  Fpu::init(3, false);
  EXPECT_FALSE(Fpu::has_d32());
}

TEST_F(Fpu_test, save_stores_fpinst_words_only_when_fpexc_says_they_are_valid)
{
  Fpu &f = boot_fpu();
  f.enable();
  struct Case { Mword fpexc; bool fpinst; bool fpinst2; };
  Case const cases[] = {
    { En, false, false },
    { En | Ex, true, false },
    { En | Ex | Fp2v, true, true },
    { En | Fp2v, false, false },        // FP2V means nothing without EX
    { Ex | Fp2v, true, true },          // unit disabled by its owner
  };
  for (Case const &k : cases)
    {
      fill_registers(0x1000);
      Fake::vfp.fpexc = k.fpexc;
      Fpu_state s;
      s.fpinst = s.fpinst2 = 0xaaaa;
      Fpu::save_state(&s);
      EXPECT_EQ(s.fpexc, k.fpexc);
      EXPECT_EQ(s.fpscr, 0x1000u + 100);
      EXPECT_EQ(s.fpinst, k.fpinst ? 0x1000u + 101 : 0xaaaa) << std::hex << k.fpexc;
      EXPECT_EQ(s.fpinst2, k.fpinst2 ? 0x1000u + 102 : 0xaaaa) << std::hex << k.fpexc;
      EXPECT_EQ(Fake::vfp.fpexc, k.fpexc | En) << "the unit stays enabled";
    }
}

TEST_F(Fpu_test, record_layout_holds_all_registers_in_order)
{
  Fpu &f = boot_fpu();
  f.enable();
  fill_registers(0x5000);
  Fake::vfp.fpexc = En | Ex | Fp2v;
  Fpu_state s;
  Fpu::save_state(&s);

  Mword const *w = reinterpret_cast<Mword const *>(&s);
  EXPECT_EQ(w[0], En | Ex | Fp2v);
  EXPECT_EQ(w[1], 0x5000u + 100);
  EXPECT_EQ(w[2], 0x5000u + 101);
  EXPECT_EQ(w[3], 0x5000u + 102);
  for (unsigned i = 0; i < 64; ++i)
    ASSERT_EQ(w[4 + i], 0x5000u + i) << "word of D" << i / 2;
}

TEST_F(Fpu_test, upper_double_registers_only_with_d32)
{
  Fake::vfp.mvfr0 = 0x10110221;
  Fpu &f = boot_fpu();
  ASSERT_FALSE(Fpu::has_d32());
  f.enable();
  fill_registers(0x7000);
  Fake::vfp.fpexc = En;
  Fpu_state s;
  for (Mword &x : s.d16_d31)
    x = 0xbbbb;
  Fpu::save_state(&s);
  EXPECT_EQ(s.d0_d15[31], 0x7000u + 31);
  EXPECT_EQ(s.d16_d31[0], 0xbbbbu);

  fill_registers(0x9000);
  Fpu::restore_state(&s);
  EXPECT_EQ(Fake::vfp.d[0], 0x7000u);
  EXPECT_EQ(Fake::vfp.d[32], 0x9000u + 32) << "D16 untouched";
}

TEST_F(Fpu_test, restore_brings_back_a_saved_record_and_its_fpexc_last)
{
  Fpu &f = boot_fpu();
  f.enable();
  fill_registers(0x2000);
  Fake::vfp.fpexc = Ex;                 // the owner had switched the unit off
  Fpu_state s;
  Fpu::save_state(&s);

  fill_registers(0x3000);
  Fake::vfp.fpexc = En;
  Fpu::restore_state(&s);
  EXPECT_EQ(Fake::vfp.fpexc, Mword(Ex));
  EXPECT_EQ(Fake::vfp.fpscr, 0x2000u + 100);
  EXPECT_EQ(Fake::vfp.fpinst, 0x2000u + 101);
  EXPECT_EQ(Fake::vfp.fpinst2, 0x3000u + 102) << "FPINST2 was not valid";
  EXPECT_EQ(Fake::vfp.d[0], 0x2000u);
  EXPECT_EQ(Fake::vfp.d[63], 0x2000u + 63);
}

TEST_F(Fpu_test, a_missing_record_stops_the_kernel)
{
  Fpu &f = boot_fpu();
  f.enable();
  EXPECT_THROW(
    {
      try { Fpu::save_state(nullptr); }
      catch (Fake::Kernel_stop const &e)
        {
          EXPECT_EQ(std::string(e.what()), "Assertion failed: fpu_regs");
          throw;
        }
    },
    Fake::Kernel_stop);
  EXPECT_THROW(Fpu::restore_state(nullptr), Fake::Kernel_stop);
}

TEST_F(Fpu_test, disable_keeps_the_owners_fpexc_and_enable_brings_it_back)
{
  Fpu &f = boot_fpu();
  f.enable();
  EXPECT_TRUE(Fpu::is_enabled());

  Fake::vfp.fpexc = 0x00000700;         // owner switched the unit off itself
  f.disable();
  EXPECT_FALSE(Fpu::is_enabled());
  EXPECT_EQ(f.saved_fpexc(), 0x00000700u);
  Fake::cp15.hcptr &= ~Mword(0xc00);    // peek behind the trap
  EXPECT_EQ(Fake::vfp.fpexc, 0x00000700u | En);
  Fake::cp15.hcptr |= 0xc00;

  f.enable();
  EXPECT_EQ(Fake::vfp.fpexc, 0x00000700u);
  EXPECT_EQ(Fake::cp15.hcptr & 0xc00, 0u);
}

TEST_F(Fpu_test, disable_when_already_trapping_still_enables_the_unit)
{
  Fpu &f = boot_fpu();
  f.enable();
  Fake::vfp.fpexc = 0;
  f.disable();                           // saved FPEXC without EN
  Fake::cp15.hcptr &= ~Mword(0xc00);
  Fake::vfp.fpexc = 0x123;               // as a reset might leave it
  Fake::cp15.hcptr |= 0xc00;

  f.disable();
  EXPECT_FALSE(Fpu::is_enabled());
  EXPECT_EQ(f.saved_fpexc(), 0u);
  Fake::cp15.hcptr &= ~Mword(0xc00);
  EXPECT_EQ(Fake::vfp.fpexc, Mword(En));
}

TEST_F(Fpu_test, switch_owner_saves_the_old_owner_and_loads_the_new)
{
  Context a, b;
  Fpu &f = boot_fpu();
  Fpu_state sa, sb;
  sa.init(nullptr);
  sb.init(nullptr);

  f.switch_owner(&a, nullptr, &sa);
  EXPECT_EQ(f.owner(), &a);
  EXPECT_TRUE(Fpu::is_enabled());
  fill_registers(0x4000);               // a computes

  f.disable();                          // a switched out: the unit traps
  sb.d0_d15[0] = 0x77;
  f.switch_owner(&b, &sa, &sb);         // b's first FPU access
  EXPECT_EQ(f.owner(), &b);
  EXPECT_EQ(sa.d0_d15[0], 0x4000u);
  EXPECT_EQ(sa.d16_d31[31], 0x4000u + 63);
  EXPECT_EQ(Fake::vfp.d[0], 0x77u);
  EXPECT_EQ(Fake::vfp.fpexc, Mword(En));
}

TEST_F(Fpu_test, a_new_record_is_clear_enabled_and_knows_its_quota)
{
  alignas(8) static char quota_storage[16];
  Memory_quota *q = reinterpret_cast<Memory_quota *>(quota_storage);   // only its address counts
  Fpu_state s;
  for (Mword &x : s.d0_d15)
    x = 0xffffffff;
  s.fpscr = 5;
  s.init(q);
  EXPECT_EQ(s.fpexc, Mword(En));
  EXPECT_EQ(s.fpscr, 0u);
  EXPECT_EQ(s.d0_d15[7], 0u);
  EXPECT_EQ(s.quota, q);
}

// The ARM condition rule, written out.
bool reference_condition(unsigned cond, unsigned nzcv)
{
  bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
  bool r;
  switch (cond >> 1)
    {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    default: return true;
    }
  return (cond & 1) ? !r : r;
}

TEST_F(Fpu_test, condition_table_follows_the_arm_rule)
{
  for (unsigned cond = 0; cond < 16; ++cond)
    for (unsigned nzcv = 0; nzcv < 16; ++nzcv)
      EXPECT_EQ(Fpu::condition_passes(cond, Mword(nzcv) << 28 | 0x10),
                reference_condition(cond, nzcv))
        << "cond " << cond << " flags " << nzcv;
}

TEST_F(Fpu_test, access_trap_decision)
{
  using A = Fpu::Trap_action;
  Mword const ec7 = 0x07u << 26, il = 1u << 25, cv = 1u << 24;
  Mword const z_set = 0x40000010, z_clear = 0x00000010;
  struct Case { Mword hsr; Mword psr; A action; };
  Case const cases[] = {
    { ec7 | il | 10, z_clear, A::Take_fpu },                     // no condition: always
    { ec7 | il | 11, z_clear, A::Take_fpu },
    { ec7 | il | (1u << 5), z_clear, A::Take_fpu },              // Advanced SIMD
    { ec7 | il | 14, z_clear, A::Not_fpu },                      // another coprocessor
    { (0x00u << 26) | il | 10, z_clear, A::Not_fpu },
    { (0x24u << 26) | il | 10, z_clear, A::Not_fpu },
    { ec7 | il | cv | (0u << 20) | 10, z_set, A::Take_fpu },     // EQ holds
    { ec7 | il | cv | (0u << 20) | 10, z_clear, A::Skip_instruction },
    { ec7 | il | (0u << 20) | 10, z_clear, A::Take_fpu },        // field not valid
  };
  for (Case const &k : cases)
    EXPECT_EQ(Fpu::on_access_trap(k.hsr, k.psr), k.action) << std::hex << k.hsr;

  // A failed condition cannot be skipped without the instruction's length.
  EXPECT_THROW(Fpu::on_access_trap(ec7 | cv | 10, z_clear), Fake::Kernel_stop);
}

} // namespace
