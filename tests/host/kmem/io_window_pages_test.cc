#include "kmem_fixture.h"
#include "platform/io_window.h"
#include "platform/kmem.h"

namespace {

enum : Mword { MiB = 1u << 20 };
using Kpt = Kernel_page_table;

struct Io_pages_test : Kmem_test
{
  std::unique_ptr<Kpt> kpt;
  Io_window win{ tables.l2, Kmem::Io_window_base, Kmem::Io_window_end };
  Mword dev = Io_window::page_attrs(false, false, Kmem::Mem_device, false);

  void SetUp() override
  {
    Kmem_test::SetUp();
    Table_pool::reset(100);
    kpt = std::make_unique<Kpt>(tables.l1, Host_pt::hooks(Table_pool::get));
    win.flush_entry = Host_pt::flush;
  }
};

TEST_F(Io_pages_test, attribute_words_follow_the_flags)
{
  using namespace Kmem;
  EXPECT_EQ(Io_window::page_attrs(false, false, Mem_device, false), page_attrs(Right_r | Right_w, Mem_device, false));
  EXPECT_EQ(Io_window::page_attrs(true, true, Mem_device, true),
            page_attrs(Right_r | Right_w | Right_x, Mem_cached, true));
  EXPECT_EQ(Io_window::page_attrs(true, false, Mem_uncached, false),
            page_attrs(Right_r | Right_w, Mem_uncached, false));
}

TEST_F(Io_pages_test, maps_pages_and_keeps_the_offset)
{
  Address va = win.map_pages(kpt.get(), 0x00a01100, 0x2000, dev);   // three pages
  EXPECT_EQ(va, 0xed000100u);
  for (Mword i = 0; i < 3; ++i)
    {
      Kpt::Lookup l = kpt->lookup(0xed000000 + i * Page_size);
      EXPECT_TRUE(l.valid);
      EXPECT_EQ(l.phys, 0x00a01000ull + i * Page_size);
      EXPECT_EQ(l.attrs, Kpt::entry_bits(dev, 2) & ~uint64_t(3));
    }
  EXPECT_FALSE(kpt->lookup(0xed003000).valid);
  EXPECT_EQ(tables.flushed, (std::vector<Address>{ 0xed000000, 0xed001000, 0xed002000 }));
  EXPECT_EQ(win.map_pages(kpt.get(), 0x02020000, 0x100, dev), 0xed003000u);   // the cursor moved on
}

TEST_F(Io_pages_test, reuses_only_the_same_range_with_the_same_attributes)
{
  Address uart = win.map_pages(kpt.get(), 0x02020000, 0x4000, dev);
  EXPECT_EQ(win.map_pages(kpt.get(), 0x02021010, 4, dev), uart + 0x1010);     // inside it
  EXPECT_NE(win.map_pages(kpt.get(), 0x02020000, 0x4000,
                          Io_window::page_attrs(false, false, Kmem::Mem_uncached, false)), uart);
  EXPECT_NE(win.map_pages(kpt.get(), 0x02020000, 0x4000,
                          Io_window::page_attrs(false, false, Kmem::Mem_device, true)), uart);
  EXPECT_NE(win.map_pages(kpt.get(), 0x02020000, 0x4000,
                          Io_window::page_attrs(false, true, Kmem::Mem_device, false)), uart);
}

TEST_F(Io_pages_test, continues_after_the_early_blocks_and_never_reuses_them)
{
  Address early = win.map(0x02000000, 0x100000, Io_window::block_attrs(false, false, 1, false));
  EXPECT_EQ(early, 0xed000000u);
  // The same device through the page path: a mapping of its own, behind the block.
  EXPECT_EQ(win.map_pages(kpt.get(), 0x02020000, 0x1000, dev), 0xed200000u);
  EXPECT_EQ(tables.l2[0xed000000 >> 21] & 3, 1u);         // the block is left alone
}

TEST_F(Io_pages_test, a_missing_table_leaves_nothing_mapped)
{
  Table_pool::budget = 1;
  // Two pages on each side of a 2 MiB boundary need two level-3 tables.
  win.map_pages(kpt.get(), 0x10000000, 0x1000, dev);      // uses the only table at 0xed000000
  Address va = win.map_pages(kpt.get(), 0x20000000, 0x200000, dev);
  EXPECT_EQ(va, 0u);
  for (Address a = 0xed001000; a < 0xed200000; a += Page_size)
    ASSERT_FALSE(kpt->lookup(a).valid) << std::hex << a;
  EXPECT_TRUE(kpt->lookup(0xed000000).valid);
}

} // namespace
