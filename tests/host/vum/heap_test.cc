// Quotas and the small-object heap: size classes, pages made and returned, and
// the counters back at zero with the parents unchanged.
#include <cstring>
#include <random>
#include <vector>
#include "errors.h"
#include "heap.h"
#include "vum_fixture.h"

using Vum::Quota;

TEST(Vum_quota, ReserveRelinquishAndChildren)
{
  Quota root(nullptr, 2u << 20);
  EXPECT_TRUE(root.reserve(1536u << 10));
  EXPECT_THROW(Quota(&root, 1u << 20), Vum::Out_of_memory) << "no room for the child's limit";
  root.relinquish(1536u << 10);
  {
    Quota child(&root, 1u << 20);
    EXPECT_EQ(root.reserved(), 1u << 20);
    EXPECT_EQ(root.committed(), 0u);
    EXPECT_TRUE(child.reserve(4096));
    EXPECT_EQ(root.committed(), 4096u) << "every limited ancestor commits";
    EXPECT_FALSE(child.reserve(1u << 20));
    child.relinquish(4096);
  }
  EXPECT_EQ(root.reserved(), 0u);
  EXPECT_EQ(root.committed(), 0u) << "destroying a child leaves the parent's committed bytes alone";

  Quota unlimited(nullptr, 0);
  Quota under(&unlimited, 1u << 20);
  EXPECT_EQ(unlimited.reserved(), 0u);
  EXPECT_TRUE(unlimited.reserve(~0u));
  EXPECT_EQ(unlimited.committed(), 0u) << "a limit of 0 accounts nothing";
  EXPECT_THROW(Quota(&under, 0), Vum_assert);
}

TEST_F(Vum_test, SizeClassesAndPages)
{
  Vum::Q_alloc h(nullptr, 8192);
  void *a = h.alloc(17, 8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Vum::Malloc_page::of(a)->shift, 5);
  void *b = h.alloc(1024, 8);
  EXPECT_EQ(Vum::Malloc_page::of(b)->slots, 3);
  EXPECT_EQ(h.alloc(1025, 8), nullptr);
  EXPECT_EQ(h.quota()->reserved(), 8192u);
  qb_uint64_t const before = Vum::Page_alloc::get().avail();
  EXPECT_EQ(h.alloc(16, 8), nullptr) << "a third page is over the quota";
  EXPECT_EQ(Vum::Page_alloc::get().avail(), before) << "and the page allocator was not asked";
  h.free(a);
  EXPECT_EQ(h.quota()->reserved(), 4096u) << "an empty page goes back at once";
  h.free(b);
  EXPECT_EQ(h.quota()->reserved(), 0u);
}

TEST_F(Vum_test, SixteenBytePagesHold255Slots)
{
  Vum::Q_alloc h(nullptr, 0);
  std::vector<void *> v;
  for (int i = 0; i < 255; ++i)
    v.push_back(h.alloc(16));
  EXPECT_EQ(h.pages(), 1u);
  v.push_back(h.alloc(16));
  EXPECT_EQ(h.pages(), 2u);
  for (void *p : v)
    h.free(p);
  EXPECT_EQ(h.pages(), 0u);
}

TEST_F(Vum_test, FreeOnTheWrongHeapOnlyWarns)
{
  Vum::Q_alloc a(nullptr, 0), b(nullptr, 0);
  void *p = a.alloc(32);
  b.free(p);
  EXPECT_EQ(Vum_output::out, "VUM: WARNING: free called on wrong allocator.\n");
  EXPECT_EQ(a.pages(), 1u);
  a.free(p);
}

TEST_F(Vum_test, RandomAllocationsLeaveNothingBehind)
{
  Quota parent(nullptr, 1u << 20);
  qb_uint64_t const free_before = Vum::Page_alloc::get().avail();
  {
    Vum::Q_alloc h(&parent, 256u << 10);
    std::mt19937 rnd(7);
    std::vector<std::pair<unsigned char *, unsigned>> live;
    for (int i = 0; i < 5000; ++i)
      {
        if (live.empty() || rnd() % 3)
          {
            unsigned n = 1 + rnd() % 1024;
            auto *p = static_cast<unsigned char *>(h.alloc(n));
            if (!p)
              continue;
            std::memset(p, i & 0xff, n);
            live.push_back({ p, n });
          }
        else
          {
            size_t k = rnd() % live.size();
            auto [p, n] = live[k];
            for (unsigned j = 0; j < n; ++j)
              ASSERT_EQ(p[j], p[0]) << "a slot was overwritten";
            h.free(p);
            live.erase(live.begin() + k);
          }
        ASSERT_EQ(parent.committed(), h.quota()->reserved());
      }
    for (auto [p, n] : live)
      h.free(p);
    EXPECT_EQ(h.quota()->reserved(), 0u);
    EXPECT_EQ(h.quota()->committed(), 0u);
  }
  EXPECT_EQ(parent.reserved(), 0u);
  EXPECT_EQ(parent.committed(), 0u);
  EXPECT_EQ(Vum::Page_alloc::get().avail(), free_before);
}

TEST(Vum_errors, PrintedForm)
{
  Vum_output::reset();
  Vum::print_exception(Vum::Out_of_memory("heap"));
  Vum::print_exception(Vum::Runtime_error(-3));
  EXPECT_EQ(Vum_output::err, "Exception: Insufficient memory: heap\nBacktrace:\n"
                             "Exception: (NULL): \nBacktrace:\n");
  EXPECT_THROW(Vum::throw_error(-17), Qb::Element_already_exists);
  EXPECT_THROW(Vum::throw_error(-34), Qb::Bounds_error);
}

TEST_F(Vum_test, MorecoreGrowsInPlaceOrFails)
{
  // The only test of the C library's heap: its break is one per program.
  char *a = static_cast<char *>(Vum::morecore(100));
  ASSERT_NE(a, reinterpret_cast<char *>(-1));
  EXPECT_EQ(Vum::morecore(0), a + 100);
  EXPECT_EQ(Vum::morecore(5000), a + 100) << "more pages right behind";
  EXPECT_EQ(Vum::morecore(-50), a + 5100) << "nothing is given back";
  // Somebody takes the page behind the heap: it cannot grow any more.
  qb_addr_t const end = (qb_addr_t(uintptr_t(a)) + 5100 + 0xfff) & ~0xfffu;
  EXPECT_EQ(Vum::Page_alloc::get().alloc(4096, 4096, end, end + 4095), end);
  EXPECT_EQ(Vum::morecore(8192), reinterpret_cast<void *>(-1));
  EXPECT_EQ(Vum::morecore(100), a + 5100) << "what is left of the last page still serves";
}
