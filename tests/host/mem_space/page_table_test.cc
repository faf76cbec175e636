// Walks, inserts, lookups and deletes of one space over fake table memory.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include "fakes/fakes.h"
#include "mem_space_fakes.h"

using namespace Ptab;
typedef Page_attribs A;

namespace {

enum : Mword { Dir = 32, Tbl = 4096 };

std::string hex64(Unsigned64 v)
{
  char b[24];
  std::snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
  return b;
}

template<typename F>
std::string stop_text(F f)
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}

struct Space_test : ::testing::Test
{
  Test_quota quota{ 0x100000 };
  std::unique_ptr<Mem_space> space;

  void SetUp() override
  {
    Fake::reset();
    Fake_ptab::reset();
    Mem_space::reset_for_test();
    space = std::make_unique<Mem_space>(&quota);
    ASSERT_TRUE(space->valid());
  }

  void TearDown() override
  {
    space.reset();
    EXPECT_TRUE(Fake_ptab::live_tables.empty());
    EXPECT_TRUE(Fake_ptab::live_dirs.empty());
    Fake_ptab::reset();
    Mem_space::reset_for_test();
  }

  // Gives the space a VMID, as its first switch-in does.
  void run_once()
  {
    space->make_current(Cpu_number(0));
    Fake_ptab::ops.clear();
  }

  struct Found { bool hit; Mword phys; unsigned order; Page_attribs a; };
  Found lookup(Address va)
  {
    Found f{ false, 0, 0, {} };
    f.hit = space->v_lookup(va >> 12, &f.phys, &f.order, &f.a);
    return f;
  }
};

A const rw_cached(A::R | A::W, A::Cached);

} // namespace

TEST_F(Space_test, inserts_and_finds_a_mapping_at_each_level)
{
  struct Case { Mword phys; Address va; unsigned order; } const cases[] = {
    { 0x40000000, 0x80000000, 30 },
    { 0x9fe00000, 0x10200000, 21 },
    { 0x8765f000, 0x00401000, 12 },
    { 0x00002000, 0xffffe000, 13 },   // an order between levels maps its level's granule
  };
  for (Case const &c : cases)
    {
      ASSERT_EQ(space->v_insert(c.phys, c.va >> 12, c.order, rw_cached), Mem_space::Insert_ok);
      Found f = lookup(c.va);
      unsigned level_order = c.order >= 30 ? 30 : c.order >= 21 ? 21 : 12;
      EXPECT_TRUE(f.hit);
      EXPECT_EQ(f.phys, c.phys);
      EXPECT_EQ(f.order, level_order);
      EXPECT_EQ(f.a, A(A::U | A::R | A::W, A::Cached));
      EXPECT_EQ(space->virt_to_phys(c.va + 0x123), c.phys + 0x123);
    }
  // The last byte of the 1 GiB block is still inside it.
  EXPECT_EQ(space->virt_to_phys(0xbfffffff), 0x7fffffffu);
  EXPECT_EQ(space->virt_to_phys(0x00402000), Mem_space::No_phys);
}

TEST_F(Space_test, lookup_reports_the_size_of_the_hole)
{
  ASSERT_EQ(space->v_insert(0x80000000, 0x40000000 >> 12, 12, rw_cached), Mem_space::Insert_ok);
  EXPECT_EQ(lookup(0x00000000).order, 30u);   // an empty 1 GiB region
  EXPECT_FALSE(lookup(0x00000000).hit);
  EXPECT_EQ(lookup(0x40200000).order, 21u);   // empty 2 MiB under a level-2 table
  EXPECT_FALSE(lookup(0x40200000).hit);
  EXPECT_EQ(lookup(0x40001000).order, 12u);   // empty page under a level-3 table
  EXPECT_FALSE(lookup(0x40001000).hit);
  // Every output may be null.
  EXPECT_TRUE(space->v_lookup(0x40000, nullptr, nullptr, nullptr));
}

TEST_F(Space_test, the_same_frame_again_merges_rights_or_changes_nothing)
{
  run_once();
  Address va = 0x00400000;
  ASSERT_EQ(space->v_insert(0x81000000, va >> 12, 21, A(A::R, A::Cached)), Mem_space::Insert_ok);
  Fake_ptab::ops.clear();

  EXPECT_EQ(space->v_insert(0x81000000, va >> 12, 21, A(A::R, A::Cached)), Mem_space::Insert_same);
  EXPECT_TRUE(Fake_ptab::ops.empty());   // nothing written, nothing flushed

  EXPECT_EQ(space->v_insert(0x81000000, va >> 12, 21, A(A::W, A::Cached)), Mem_space::Insert_upgraded);
  EXPECT_EQ(lookup(va).a.rights, A::U | A::R | A::W);   // the union, X still off
  // Rights already held: nothing to do.
  EXPECT_EQ(space->v_insert(0x81000000, va >> 12, 21, A(A::R | A::W, A::Cached)), Mem_space::Insert_same);
}

TEST_F(Space_test, a_new_memory_type_or_kernel_flags_break_before_make)
{
  run_once();
  Address va = 0x00005000;
  ASSERT_EQ(space->v_insert(0x82000000, va >> 12, 12, rw_cached), Mem_space::Insert_ok);

  auto flushes = [] {
    unsigned n = 0;
    for (auto const &op : Fake_ptab::ops)
      n += op == "tlbiallis";
    return n;
  };

  Fake_ptab::ops.clear();
  EXPECT_EQ(space->v_insert(0x82000000, va >> 12, 12, A(A::R | A::W | A::X, A::Cached)),
            Mem_space::Insert_upgraded);
  EXPECT_EQ(flushes(), 1u);   // rights only: changed in place

  Fake_ptab::ops.clear();
  EXPECT_EQ(space->v_insert(0x82000000, va >> 12, 12, A(A::R, A::Buffered)), Mem_space::Insert_upgraded);
  EXPECT_EQ(flushes(), 2u);   // cleared and flushed first
  EXPECT_EQ(lookup(va).a, A(A::U | A::R | A::W | A::X, A::Buffered));

  Fake_ptab::ops.clear();
  EXPECT_EQ(space->v_insert(0x82000000, va >> 12, 12, A(A::R, A::Buffered, 1)), Mem_space::Insert_same);
  // Kernel flags force the sequence even for a pure rights change.
  Fake_ptab::ops.clear();
  EXPECT_EQ(space->v_insert(0x82000000, va >> 12, 12, A(0, A::Uncached, 1)), Mem_space::Insert_upgraded);
  EXPECT_EQ(flushes(), 2u);
}

TEST_F(Space_test, occupied_places_answer_exists)
{
  ASSERT_EQ(space->v_insert(0x80200000, 0x00200000 >> 12, 21, rw_cached), Mem_space::Insert_ok);
  // A page inside the 2 MiB block, even of the same frame.
  EXPECT_EQ(space->v_insert(0x80201000, 0x00201000 >> 12, 12, rw_cached), Mem_space::Insert_exists);
  EXPECT_EQ(space->v_insert(0x80200000, 0x00200000 >> 12, 12, rw_cached), Mem_space::Insert_exists);
  // Another frame at the same place.
  EXPECT_EQ(space->v_insert(0x80400000, 0x00200000 >> 12, 21, rw_cached), Mem_space::Insert_exists);
  EXPECT_EQ(lookup(0x00200000).phys, 0x80200000u);
}

// A table at the target level holds smaller mappings: a block must neither replace
// it nor be reported as a success.
TEST_F(Space_test, a_table_at_the_target_level_is_never_overwritten)
{
  ASSERT_EQ(space->v_insert(0x83456000, 0x00456000 >> 12, 12, rw_cached), Mem_space::Insert_ok);
  Desc l2_before = 0;
  {
    Desc const *l1 = space->dir();
    Desc const *l2 = reinterpret_cast<Desc const *>(Ptab_mem::phys_to_virt(table_phys(l1[0])));
    l2_before = l2[2];
    ASSERT_TRUE(is_table(l2_before, 2));
  }
  // The block whose frame is the very table must not pass the frame check either.
  Mword table_frame = table_phys(l2_before) & ~Mword(0x1fffff);
  for (Mword phys : { Mword(0x80400000), table_frame })
    EXPECT_EQ(space->v_insert(phys, 0x00400000 >> 12, 21, rw_cached), Mem_space::Insert_exists);
  EXPECT_EQ(space->v_insert(0x40000000, 0, 30, rw_cached), Mem_space::Insert_exists);
  EXPECT_EQ(space->virt_to_phys(0x00456000), 0x83456000u);
}

TEST_F(Space_test, orders_below_a_page)
{
  EXPECT_EQ(space->v_insert(0x80000000, 0x10, 11, rw_cached), Mem_space::Insert_no_mem);
  ASSERT_EQ(space->v_insert(0x80000000, 0x10, 12, rw_cached), Mem_space::Insert_ok);
  EXPECT_EQ(space->v_insert(0x80000000, 0x10, 11, rw_cached), Mem_space::Insert_exists);
}

TEST_F(Space_test, misaligned_addresses_and_missing_kernel_memory_are_faults)
{
  EXPECT_EQ(stop_text([&] { space->v_insert(0x80001000, 0x200, 21, rw_cached); }),
            "Assertion failed: cxx::is_zero(cxx::get_lsb(Phys_addr(phys), order))");
  EXPECT_EQ(stop_text([&] { space->v_insert(0x80200000, 0x201, 21, rw_cached); }),
            "Assertion failed: cxx::is_zero(cxx::get_lsb(Virt_addr(virt), order))");
  EXPECT_EQ(stop_text([&] { space->v_delete(0x201, 21, A::R); }),
            "Assertion failed: cxx::is_zero(cxx::get_lsb(Virt_addr(virt), order))");
  Fake_ptab::kmem_exists = false;
  EXPECT_EQ(stop_text([&] { space->v_insert(0x80200000, 0x200, 21, rw_cached); }),
            "Assertion failed: _alloc");
  EXPECT_EQ(stop_text([&] { space->map_kernel_pages(); }), "Assertion failed: _alloc");
}

TEST_F(Space_test, delete_revokes_rights_from_a_page)
{
  run_once();
  struct Case { uint8_t revoke; bool stays; uint8_t left; } const cases[] = {
    { A::W, true, A::U | A::R | A::X },
    { A::W | A::X, true, A::U | A::R },
    { A::X, true, A::U | A::R | A::W },
    { A::R, false, 0 },
    { A::R | A::W | A::X, false, 0 },
  };
  for (Case const &c : cases)
    {
      ASSERT_EQ(space->v_insert(0x84000000, 0x7000 >> 12, 12, A(A::Rwx, A::Cached)),
                Mem_space::Insert_ok);
      Fake_ptab::ops.clear();
      EXPECT_EQ(space->v_delete(0x7000 >> 12, 12, c.revoke), 0);
      Found f = lookup(0x7000);
      EXPECT_EQ(f.hit, c.stays) << int(c.revoke);
      if (c.stays)
        {
          EXPECT_EQ(f.a.rights, c.left) << int(c.revoke);
        }
      // Flushed by VMID, and the running space's VTTBR is back.
      EXPECT_NE(std::find(Fake_ptab::ops.begin(), Fake_ptab::ops.end(), "tlbiallis"), Fake_ptab::ops.end());
      EXPECT_EQ(Fake_ptab::ops.back(), "vttbr " + hex64(space->dir_phys()));
      space->v_delete(0x7000 >> 12, 12, A::R);
    }
  // A page under a block: the block loses the rights; an empty place answers at once.
  ASSERT_EQ(space->v_insert(0x84200000, 0x00200000 >> 12, 21, A(A::Rwx, A::Cached)), Mem_space::Insert_ok);
  EXPECT_EQ(space->v_delete(0x00201000 >> 12, 12, A::W), 0);
  EXPECT_EQ(lookup(0x00200000).a.rights, A::U | A::R | A::X);
  Fake_ptab::ops.clear();
  EXPECT_EQ(space->v_delete(0x40000000 >> 12, 12, A::R), 0);
  EXPECT_TRUE(Fake_ptab::ops.empty());
}

TEST_F(Space_test, tables_are_charged_to_the_quota_and_refunded)
{
  EXPECT_EQ(quota.current(), Dir);
  ASSERT_EQ(space->v_insert(0x80000000, 0x1000 >> 12, 12, rw_cached), Mem_space::Insert_ok);
  EXPECT_EQ(quota.current(), Dir + 2 * Tbl);
  ASSERT_EQ(space->v_insert(0x80001000, 0x2000 >> 12, 12, rw_cached), Mem_space::Insert_ok);
  EXPECT_EQ(quota.current(), Dir + 2 * Tbl);   // same tables
  ASSERT_EQ(space->v_insert(0x80000000, 0xc0000000 >> 12, 21, rw_cached), Mem_space::Insert_ok);
  EXPECT_EQ(quota.current(), Dir + 3 * Tbl);   // blocks need no table of their own
  EXPECT_EQ(Fake_ptab::live_tables.size(), 3u);
  // A table stays when its entries go.
  space->v_delete(0x1000 >> 12, 12, A::R);
  space->v_delete(0x2000 >> 12, 12, A::R);
  EXPECT_EQ(quota.current(), Dir + 3 * Tbl);
  space.reset();
  EXPECT_EQ(quota.current(), 0u);
}

TEST_F(Space_test, refused_charges_and_exhausted_memory_answer_no_memory)
{
  Test_quota tight(Dir + Tbl + 100);
  Mem_space s(&tight);
  ASSERT_TRUE(s.valid());
  // The level-2 table fits, the level-3 one does not: its charge is returned.
  EXPECT_EQ(s.v_insert(0x80000000, 0x1000 >> 12, 12, rw_cached), Mem_space::Insert_no_mem);
  EXPECT_EQ(tight.current(), Dir + Tbl);
  EXPECT_FALSE(s.v_lookup(0x1, nullptr, nullptr, nullptr));
  // The 2 MiB block needs no more table.
  EXPECT_EQ(s.v_insert(0x80000000, 0x00200000 >> 12, 21, rw_cached), Mem_space::Insert_ok);

  Fake_ptab::table_budget = 0;
  EXPECT_EQ(space->v_insert(0x80000000, 0x1000 >> 12, 12, rw_cached), Mem_space::Insert_no_mem);
  EXPECT_EQ(quota.current(), Dir);   // nothing kept when the block could not be had
}

TEST_F(Space_test, a_space_without_a_level_1_table_is_not_valid)
{
  Test_quota tiny(Dir - 1);
  EXPECT_FALSE(Mem_space(&tiny).valid());
  EXPECT_EQ(tiny.current(), 0u);
  EXPECT_FALSE(Mem_space(nullptr).valid());
  Fake_ptab::dir_budget = 0;
  EXPECT_FALSE(Mem_space(&quota).valid());
  EXPECT_EQ(quota.current(), Dir);   // only the fixture's own space
}

TEST_F(Space_test, the_tlb_of_a_space_is_flushed_by_its_vmid_only_once_it_has_one)
{
  ASSERT_EQ(space->v_insert(0x80000000, 0x1, 12, rw_cached), Mem_space::Insert_ok);
  Fake_ptab::ops.clear();
  space->v_delete(0x1, 12, A::W);
  EXPECT_TRUE(Fake_ptab::ops.empty());   // never ran: no TLB entries can exist

  Test_quota q2(0);
  Mem_space other(&q2);
  other.make_current(Cpu_number(0));     // VMID number 0
  space->make_current(Cpu_number(0));    // VMID number 1, now in VTTBR
  other.make_current(Cpu_number(0));
  Unsigned64 running = Fake_ptab::vttbr;
  Fake_ptab::ops.clear();
  space->v_delete(0x1, 12, A::X);
  std::vector<std::string> const expect = {
    "bpiall", "read vttbr", "vttbr " + hex64((Unsigned64(1) << 48) | Mword(running)),
    "isb", "dsb ishst", "tlbiallis", "dsb ish", "vttbr " + hex64(running),
  };
  EXPECT_EQ(Fake_ptab::ops, expect);
  EXPECT_FALSE(Fake::cpu.irqs_off);
}
