#include "kmem_fixture.h"
#include "platform/kmem/boot_phys_alloc.h"

namespace {

typedef Qb::Mem_desc Md;

struct Boot_phys_test : ::testing::Test
{
  std::unique_ptr<Qb::Kip> kip = make_kip({
    desc(0x80000000, 0x8fffffff, Md::Conventional),
    desc(0x8f000000, 0x8f001fff, Md::Kernel_tmp),    // 8 KiB
    desc(0x8e000000, 0x8e003fff, Md::Kernel_tmp),    // 16 KiB
    desc(0x8d000000, 0x8d003fff, Md::Kernel_tmp),    // 16 KiB
    desc(0x8c000000, 0x8c0fffff, Md::Kernel_tmp),    // the boot loader's
  });
  Boot_phys_alloc bp{ kip.get() };

  void SetUp() override
  {
    Fake::reset();
    bp.own(1);
    bp.own(2);
    bp.own(3);
  }
};

TEST_F(Boot_phys_test, eats_descriptors_from_their_start_in_slot_order)
{
  EXPECT_EQ(bp.alloc(0x100, 2), 0x8f000000ull);
  EXPECT_EQ(bp.alloc(0x10, 10), 0x8f000400ull);        // aligned up
  EXPECT_EQ(bp.start(1), 0x8f000410ull);
  EXPECT_EQ(bp.size(1), 0x2000ull - 0x410);
  EXPECT_EQ(kip->mem_descs[1].l, 0x8f000000u | Md::Kernel_tmp);   // the page still shows all of it

  EXPECT_EQ(bp.alloc(0x3000, 2), 0x8e000000ull);       // too big for what is left of slot 1
  EXPECT_EQ(bp.start(2), 0x8e003000ull);
}

TEST_F(Boot_phys_test, an_allocation_reaching_the_end_reserves_the_descriptor)
{
  bp.alloc(0x1000, 2);
  EXPECT_EQ(bp.alloc(0x1000, 2), 0x8f001000ull);
  EXPECT_EQ(kip->mem_descs[1].type(), unsigned(Md::Reserved));
  EXPECT_FALSE(bp.owns(1));
  EXPECT_EQ(stop_text([&] { bp.start(1); }), "Assertion failed: md.type() == Mem_desc::Kernel_tmp");
  // Its fixup slot is free again.
  bp.alloc(0x3000, 2);
  bp.alloc(0x10, 2);
  EXPECT_EQ(bp.alloc(0x3fff, 2), 0x8d000000ull);
}

TEST_F(Boot_phys_test, two_fixup_slots_and_no_more)
{
  bp.alloc(0x100, 2);
  bp.alloc(0x3000, 2);
  EXPECT_EQ(stop_text([&] { bp.alloc(0x3f00, 2); }),
            "Panic: Insufficient number of kernel memory fixup slots");
}

TEST_F(Boot_phys_test, nothing_fitting_panics_and_foreign_descriptors_are_never_used)
{
  EXPECT_EQ(stop_text([&] { bp.alloc(0x8000, 2); }),
            "Panic: Unable to allocate 32768 bytes of physical memory");
  EXPECT_FALSE(bp.owns(4));
  EXPECT_FALSE(bp.owns(0));
}

} // namespace
