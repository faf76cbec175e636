#include "kmem_fixture.h"

namespace {

enum : Unsigned64 { MiB = 1u << 20, KiB = 1024 };

struct Sizing_test : Kmem_test {};

TEST_F(Sizing_test, kernel_memory_size_over_ram_sizes_and_options)
{
  struct Case { Unsigned64 count; Mword option_kib; Unsigned64 expect; };
  Case const cases[] = {
    { 2048 * MiB, 0, 60 * MiB },      // 8 % is 163 MiB: capped
    { 4096 * MiB, 0, 60 * MiB },      // all of the 32-bit space, counted in 64 bits
    { 512 * MiB, 0, 42 * MiB },       // 40.96 MiB rounded up to 2 MiB
    { 256 * MiB, 0, 22 * MiB },
    { 100 * MiB, 0, 8 * MiB },        // exactly 8 %
    { 2 * MiB, 0, 2 * MiB },
    { 256 * MiB, 1000, 2 * MiB },     // the option, rounded up
    { 256 * MiB, 16384, 16 * MiB },
    { 0x40000, 0, 0 },                // 256 KiB: 8 % rounds up to 2 MiB, more than there is
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "count " << c.count << " option " << c.option_kib);
      out.text.clear();
      if (!c.expect)
        {
          EXPECT_NE(stop_text([&] { Kmem_alloc::kernel_memory_size(c.count, c.option_kib); }), "");
          continue;
        }
      EXPECT_EQ(Kmem_alloc::kernel_memory_size(c.count, c.option_kib), c.expect);
      EXPECT_EQ(out.text, "Reserved " + std::to_string(c.expect / MiB) + " MiB as kernel memory.\r\n");
    }
}

TEST_F(Sizing_test, kernel_memory_size_refusals_name_the_reason)
{
  EXPECT_EQ(stop_text([] { Kmem_alloc::kernel_memory_size(0x3ffff, 0); }),
            "Panic: Kmem_alloc: No kernel memory available (262143)\n");
  EXPECT_EQ(stop_text([] { Kmem_alloc::kernel_memory_size(0, 4096); }),
            "Panic: Kmem_alloc: No kernel memory available (0)\n");
  // 4 GiB in KiB would be 0 in 32 bits.
  EXPECT_EQ(stop_text([] { Kmem_alloc::kernel_memory_size(512 * MiB, 0x400000); }),
            "Panic: Kmem_alloc: kernel memory option of 4194304 KiB is above the available RAM (524288 KiB)");
  EXPECT_EQ(stop_text([] { Kmem_alloc::kernel_memory_size(512 * MiB, 200 * 1024); }),
            "Panic: Kmem_alloc: 204800 KiB of kernel memory do not fit the heap window (126976 KiB)");
  EXPECT_EQ(Kmem_alloc::kernel_memory_size(512 * MiB, 124 * 1024), 124 * MiB);   // the whole window
}

typedef std::vector<std::pair<Unsigned64, Unsigned64>> Ranges;

Ranges free_ranges(Qb::Kip *kip, Unsigned64 *count)
{
  Region_range_map m;
  *count = Kmem_alloc::create_free_map(kip, m);
  Ranges r;
  for (unsigned i = 0; i < m.count(); ++i)
    r.push_back({ m[i].start, m[i].end });
  return r;
}

TEST_F(Sizing_test, free_map_cuts_reserved_ranges_whichever_slot_comes_first)
{
  auto kip = make_kip({
    desc(0x88100000, 0x881fffff, Qb::Mem_desc::Reserved),      // before its RAM; rounded out
    desc(0x80000000, 0x8fffffff, Qb::Mem_desc::Conventional),
    desc(0x8c000000, 0x8c000fff, Qb::Mem_desc::Bootloader),
    desc(0x8e000000, 0x8e3fffff, Qb::Mem_desc::Kernel_tmp),    // other types stay
    desc(0x80000000, 0x8fffffff, Qb::Mem_desc::Reserved, true), // virtual: skipped
  });
  Unsigned64 count;
  EXPECT_EQ(free_ranges(kip.get(), &count),
            (Ranges{ { 0x80000000, 0x87ffffff }, { 0x88200000, 0x8bffffff }, { 0x8c200000, 0x8fffffff } }));
  EXPECT_EQ(count, 256 * MiB);
}

TEST_F(Sizing_test, free_map_rounds_ram_inward_and_clears_degenerate_slots)
{
  auto kip = make_kip({
    desc(0x80000400, 0x801ffbff, Qb::Mem_desc::Conventional),  // less than 2 MiB once rounded in
    desc(0x90100000, 0x905fffff, Qb::Mem_desc::Conventional),  // 5 MiB -> [0x90200000, 0x905fffff]
    desc(0xa0000000, 0x9fffffff, Qb::Mem_desc::Conventional),  // degenerate
    desc(0x10000000, 0x1fffffff, Qb::Mem_desc::Dedicated),
  });
  Unsigned64 count;
  EXPECT_EQ(free_ranges(kip.get(), &count), (Ranges{ { 0x90200000, 0x905fffff } }));
  EXPECT_EQ(count, 4 * MiB);
  EXPECT_EQ(kip->mem_descs[2].type(), unsigned(Qb::Mem_desc::Undefined));
  EXPECT_EQ(kip->mem_descs[3].type(), unsigned(Qb::Mem_desc::Dedicated));
}

TEST_F(Sizing_test, ram_ending_at_the_top_counts_in_full_but_the_kernel_windows_stay_out)
{
  auto kip = make_kip({ desc(0x80000000, 0xffffffff, Qb::Mem_desc::Conventional) });
  Unsigned64 count;
  EXPECT_EQ(free_ranges(kip.get(), &count), (Ranges{ { 0x80000000, 0xdfffffff } }));
  EXPECT_EQ(count, 2048 * MiB);
}

// Every slot can add at most one chunk, so a full page of descriptors still fits.
TEST_F(Sizing_test, the_most_fragmented_descriptor_page_fits_the_map)
{
  std::vector<Qb::Mem_desc> d{ desc(0x80000000, 0x9fffffff, Qb::Mem_desc::Conventional) };
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs - 1; ++i)
    d.push_back(desc(0x80400000 + i * 0x400000, 0x805fffff + i * 0x400000, Qb::Mem_desc::Reserved));
  auto kip = make_kip(d);
  Unsigned64 count;
  Ranges r = free_ranges(kip.get(), &count);
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(r[1], std::make_pair(0x80600000ull, 0x807fffffull));
  EXPECT_EQ(r[63], std::make_pair(0x8fe00000ull, 0x9fffffffull));
}

} // namespace
