#include "kmem_fixture.h"
#include "platform/kmem/boot_alloc.h"
#include "platform/kmem/memory_quota.h"

namespace {

struct Test_quota : Memory_quota
{
  Test_quota(Mword limit) : Memory_quota(nullptr, limit) {}
  void release() override { ++released; }
  int released = 0;
};

TEST(Memory_quota, charges_and_refunds)
{
  struct Step { char op; Mword size; bool ok; Mword current; };
  struct Case { Mword limit; std::vector<Step> steps; };
  Case const cases[] = {
    { 4096, { { 'a', 4096, true, 4096 }, { 'a', 1, false, 4096 }, { 'f', 96, true, 4000 },
              { 'a', 96, true, 4096 } } },
    { 0, { { 'a', 0x7fffffff, true, 0 }, { 'a', 12, true, 0 }, { 'f', 12, true, 0 } } },
    { 0, { { 'a', 0x80000000, false, 0 } } },                 // negative even without limit
    // Bit 31 is the deleted mark: no charge may reach it, whatever the limit.
    { 0xffffffff, { { 'a', 0x7ffffff0, true, 0x7ffffff0 }, { 'a', 0xf, true, 0x7fffffff },
                    { 'a', 1, false, 0x7fffffff } } },
    { 0x1000, { { 'a', 0xfff, true, 0xfff }, { 'a', 0x7fffffff, false, 0xfff } } },   // no wrap
  };
  for (Case const &c : cases)
    {
      Test_quota q(c.limit);
      for (Step const &s : c.steps)
        {
          SCOPED_TRACE(testing::Message() << "limit " << c.limit << " " << s.op << " " << s.size);
          if (s.op == 'a')
            EXPECT_EQ(q.alloc(s.size), s.ok);
          else
            q.free(s.size);
          EXPECT_EQ(q.current(), s.current);
        }
      EXPECT_EQ(q.released, 0);
    }
}

TEST(Memory_quota, a_deleted_quota_refuses_and_is_released_when_emptied)
{
  Test_quota q(8192);
  ASSERT_TRUE(q.alloc(4096));
  EXPECT_FALSE(q.set_deleted());          // something is still charged
  EXPECT_FALSE(q.alloc(1));
  EXPECT_FALSE(q.alloc(0));
  q.free(1000);
  EXPECT_EQ(q.released, 0);
  q.free(3096);
  EXPECT_EQ(q.released, 1);

  Test_quota unlimited(0);
  EXPECT_TRUE(unlimited.set_deleted());   // nothing charged: the holder goes at once
  EXPECT_FALSE(unlimited.alloc(16));
}

TEST(Memory_quota, the_root_has_no_parent_and_no_limit)
{
  Test_quota r(100);
  ASSERT_TRUE(r.alloc(50));
  Memory_quota::construct_root(&r);
  EXPECT_EQ(Memory_quota::root(), &r);
  EXPECT_EQ(r.parent(), nullptr);
  EXPECT_EQ(r.limit(), 0u);
  EXPECT_EQ(r.current(), 0u);
  EXPECT_TRUE(r.alloc(0x10000000));
}

// A pool over blocks the test hands out and records.
struct Blocks
{
  static std::vector<std::pair<size_t, std::unique_ptr<uint64_t[]>>> given;
  static bool fail;
  static void *get(size_t size)
  {
    if (fail)
      return nullptr;
    given.push_back({ size, std::unique_ptr<uint64_t[]>(new uint64_t[size / 8]) });
    std::memset(given.back().second.get(), 0xa5, size);
    return given.back().second.get();
  }
};
std::vector<std::pair<size_t, std::unique_ptr<uint64_t[]>>> Blocks::given;
bool Blocks::fail;

struct Boot_alloc_test : Kmem_test
{
  Boot_alloc::Pool pool{ Blocks::get };
  void SetUp() override
  {
    Kmem_test::SetUp();
    Blocks::given.clear();
    Blocks::fail = false;
  }
  Address block(unsigned i) const { return reinterpret_cast<Address>(Blocks::given[i].second.get()); }
};

TEST_F(Boot_alloc_test, best_fit_over_power_of_two_blocks)
{
  auto p = static_cast<unsigned char *>(pool.alloc(4000));
  ASSERT_EQ(Blocks::given.size(), 1u);
  EXPECT_EQ(Blocks::given[0].first, 4096u);
  EXPECT_EQ(reinterpret_cast<Address>(p), block(0));
  EXPECT_EQ(std::count(p, p + 4000, 0), 4000);              // zero-filled, the request only

  EXPECT_EQ(reinterpret_cast<Address>(pool.alloc(90)), block(0) + 4000);   // the 96 bytes left
  void *c = pool.alloc(100);
  ASSERT_EQ(Blocks::given.size(), 2u);
  EXPECT_EQ(Blocks::given[1].first, 1024u);
  EXPECT_EQ(reinterpret_cast<Address>(c), block(1));

  // Best fit: the 920 bytes left of the 1 KiB block are smaller than a fresh block.
  void *d = pool.alloc(13);
  EXPECT_EQ(reinterpret_cast<Address>(d), block(1) + 104);
  EXPECT_EQ(reinterpret_cast<Address>(pool.alloc(1)), block(1) + 120);   // 8-byte steps
  EXPECT_EQ(Blocks::given.size(), 2u);
}

TEST_F(Boot_alloc_test, picks_the_smallest_chunk_that_fits)
{
  pool.alloc(2048 - 200);           // a 2 KiB block, 200 left
  pool.alloc(1024 - 64);            // a 1 KiB block, 64 left
  EXPECT_EQ(reinterpret_cast<Address>(pool.alloc(50)), block(1) + 1024 - 64);
  EXPECT_EQ(reinterpret_cast<Address>(pool.alloc(50)), block(0) + 2048 - 200);
  EXPECT_EQ(Blocks::given.size(), 2u);
}

TEST_F(Boot_alloc_test, large_requests_and_exhaustion)
{
  pool.alloc(5000);
  EXPECT_EQ(Blocks::given.back().first, 8192u);
  Blocks::fail = true;
  EXPECT_EQ(pool.alloc(8192), nullptr);
  EXPECT_EQ(pool.alloc(0x90000000), nullptr);
}

TEST_F(Boot_alloc_test, the_kernel_pool_needs_the_allocator_and_never_frees)
{
  EXPECT_EQ(stop_text([] { Boot_alloc::alloc(16); }), "Assertion failed: _alloc");

  Host_heap heap{ 4u << 20 };
  auto kip = make_kip({ desc(0x80000000, 0x80ffffff, Qb::Mem_desc::Conventional) });
  Kmem_alloc *a = build(kip.get(), heap, 2048);
  Mword before = a->free_bytes();
  auto x = static_cast<Mword *>(Boot_alloc::alloc(24));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(before - a->free_bytes(), 1024u);
  EXPECT_EQ(x[5], 0u);

  struct Pins : Boot_alloc { Mword pin[10]; };
  out.text.clear();
  Pins *pins = new Pins;
  EXPECT_EQ(reinterpret_cast<Address>(pins), reinterpret_cast<Address>(x) + 24);
  delete pins;
  char want[160];
  snprintf(want, sizeof want,
           "\r\n\033[31mKERNEL\033[m: Warning: Boot_alloc: trying to delete boot-time allocated object @ 0x%08x\r\n",
           unsigned(reinterpret_cast<Address>(pins)));
  EXPECT_EQ(out.text, want);
  EXPECT_EQ(before - a->free_bytes(), 1024u);
}

} // namespace
