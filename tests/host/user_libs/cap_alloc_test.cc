// The counting capability allocator: slots, counts, the unmap on the last release.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fake_kernel.h"
#include "sys/counting_cap_alloc.h"

namespace {

using Tavo::Util::Counting_cap_alloc;

class Cap_alloc_test : public ::testing::Test
{
protected:
  enum : long { Base = 0x100, Size = 4096 };
  void SetUp() override
  {
    Fake_kernel::reset();
    qb_debug_level = 0;
  }
  void TearDown() override { qb_debug_level = 0; }

  qb_cap_sel_t sel(long slot) const { return qb_cap_sel_t(Base + slot) << 12; }
  std::vector<Fake_kernel::Call> unmaps() const { return Fake_kernel::calls_to(QB_BASE_TASK_CAP); }

  unsigned char counters[Size] = {};
  Qb::Dbg printer{ 255, "Cap_alloc" };
  Counting_cap_alloc a{ counters, Base, Size, &printer };
};

TEST_F(Cap_alloc_test, ExhaustionThenTheFreedSlotComesBack)
{
  for (long i = 0; i < Size; ++i)
    ASSERT_EQ(a.alloc(), sel(i));
  EXPECT_EQ(a.alloc(), QB_INVALID_CAP);
  a.free(sel(1234));
  EXPECT_EQ(a.alloc(), sel(1234));
  EXPECT_EQ(a.alloc(), QB_INVALID_CAP);
  // A freed slot below the hint is found from the hint on first.
  a.free(sel(10));
  a.free(sel(4000));
  EXPECT_EQ(a.alloc(), sel(10));
  EXPECT_EQ(a.alloc(), sel(4000));
  EXPECT_TRUE(unmaps().empty());
}

TEST_F(Cap_alloc_test, SaturatesAtThe253rdTakeWithOneWarning)
{
  qb_debug_level = 2;
  qb_cap_sel_t const c = a.alloc();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 252; ++i)
    a.take(c);
  EXPECT_EQ(a.count_of(c), 254u);
  a.take(c);
  EXPECT_EQ(a.count_of(c), 255u);
  a.take(c);
  EXPECT_FALSE(a.release(c, QB_BASE_TASK_CAP));
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cap_alloc: Warning: Reference counter of cap 0x100 now saturated!\n");
  EXPECT_EQ(a.count_of(c), 255u);
  EXPECT_TRUE(unmaps().empty());
}

TEST_F(Cap_alloc_test, LastReleaseUnmapsAndFrees)
{
  qb_cap_sel_t const c = a.alloc();
  a.take(c);
  EXPECT_FALSE(a.release(c, QB_BASE_TASK_CAP));      // count 3 -> 2
  EXPECT_TRUE(unmaps().empty());
  EXPECT_TRUE(a.release(c, QB_BASE_TASK_CAP, QB_UNMAP_SELF | QB_UNMAP_DELETE));
  EXPECT_EQ(a.count_of(c), 0u);
  auto const u = unmaps();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].sel, QB_BASE_TASK_CAP | QB_OP_CALL);
  EXPECT_EQ(u[0].proto(), -11);
  EXPECT_EQ(u[0].mr, (std::vector<qb_umword_t>{ 1, 0xc0000000, c | 0x37 }));
  // Without a task nothing is unmapped.
  qb_cap_sel_t const d = a.alloc();
  EXPECT_EQ(d, c);
  EXPECT_TRUE(a.release(d));
  EXPECT_EQ(unmaps().size(), 1u);
}

TEST_F(Cap_alloc_test, ForeignSelectorsAreIgnored)
{
  for (qb_cap_sel_t c : { sel(-1), sel(Size), sel(Size + 5), qb_cap_sel_t(QB_INVALID_CAP) })
    {
      a.take(c);
      EXPECT_FALSE(a.release(c, QB_BASE_TASK_CAP));
      a.free(c, QB_BASE_TASK_CAP);
    }
  EXPECT_TRUE(Fake_kernel::calls.empty());
}

TEST_F(Cap_alloc_test, DoubleFreeAndReleaseOfAFreeSlotStopTheProgram)
{
  qb_cap_sel_t const c = a.alloc();
  a.free(c);
  EXPECT_THROW(a.free(c), Fake_kernel::Stopped);
  std::string const text = Fake_kernel::log_text();
  EXPECT_EQ(text.rfind("lib/sys/counting_cap_alloc.cc:", 0), 0u) << text;
  EXPECT_NE(text.find(": Assertion \"!_items[c].is_free()\" failed.\n"), std::string::npos) << text;
  Fake_kernel::reset();
  EXPECT_THROW(a.release(c), Fake_kernel::Stopped);
  EXPECT_NE(Fake_kernel::log_text().find("Assertion \"!_items[c].is_free()\" failed."), std::string::npos);
}

TEST_F(Cap_alloc_test, HolderReleasesOnItsWayAndFreeUnmapEndsItWhateverTheCount)
{
  qb_cap_sel_t const c = a.alloc();
  a.take(c);
  {
    Tavo::Util::Counted_cap h(c, &a);
  }
  EXPECT_EQ(a.count_of(c), 2u);
  {
    Tavo::Util::Counted_cap h(c, &a);
    a.take(c);
    Tavo::Util::free_unmap(h);
    EXPECT_FALSE(h.is_valid());
  }
  EXPECT_EQ(a.count_of(c), 0u);
  auto const u = unmaps();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].mr, (std::vector<qb_umword_t>{ 1, 0x80000000, c | 0x37 }));
}

} // namespace
