// Building the maps from the kernel info page's memory descriptors.
#include <gtest/gtest.h>
#include <memory>
#include "kip_maps.h"
#include "map_fixture.h"

namespace {

using Qb::Mem_desc;
using Kalvo::Mword;

struct Kip_fixture : Map_fixture
{
  Kip_fixture() : kip(new Qb::Kip{})
  {
    kip->magic = Qb::Kip::Magic;
    kip->version = Qb::Kip::Version;
    kip->mem_info_offset = Qb::Kip::Mem_desc_offset;
    kip->mem_info_count = Qb::Kip::Num_mem_descs;
  }

  void desc(Mword start, Mword end, Mword type, Mword rights = 0, bool virt = false)
  { kip->mem_descs[n++] = Mem_desc::make(start, end, type, virt, rights); }

  bool build() { return Kalvo::build_maps(kip.get(), ram, io, &failed); }

  std::unique_ptr<Qb::Kip> kip;
  unsigned n = 0;
  Kalvo::Region failed{};
};

struct KipMaps : Kip_fixture, ::testing::Test {};

// What the I/O map keeps of the whole space besides RAM: the kernel's devices never.
std::string const io_without_devices = "[0:RW-:0;9fffff]\n[0:RW-:a08000;201ffff]\n"
                                       "[0:RW-:2024000;20bbfff]\n[0:RW-:20c0000;7fffffff]\n";

TEST_F(KipMaps, TwoRamRangesWithBootModulesInsideTheFirst)
{
  desc(0x80000000, 0x87ffffff, Mem_desc::Conventional);
  desc(0x90000000, 0x97ffffff, Mem_desc::Conventional);
  desc(0x81000000, 0x81ffffff, Mem_desc::Bootloader, 7);
  ASSERT_TRUE(build());
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;80ffffff]\n[4:RWX:81000000;81ffffff]\n"
                       "[0:RWX:82000000;87ffffff]\n[0:RWX:90000000;97ffffff]\n");
  EXPECT_EQ(dump(io), io_without_devices + "[0:RW-:88000000;8fffffff]\n[0:RW-:98000000;ffffffff]\n");
}

// The kernel and the boot loader may list what they keep before the RAM around it.
TEST_F(KipMaps, ReservedRangesLeaveRamWhereverTheyAreListed)
{
  for (bool reserved_first : { true, false })
    {
      Kip_fixture f;
      if (reserved_first)
        f.desc(0x80100000, 0x801fffff, Mem_desc::Reserved);
      f.desc(0x80000000, 0x80ffffff, Mem_desc::Conventional);
      f.desc(0x80400000, 0x804fffff, Mem_desc::Bootloader, 7);
      f.desc(0x80600000, 0x806fffff, Mem_desc::Dedicated);
      if (!reserved_first)
        f.desc(0x80100000, 0x801fffff, Mem_desc::Reserved);
      ASSERT_TRUE(f.build());
      EXPECT_EQ(dump(f.ram), "[0:RWX:80000000;800fffff]\n[0:RWX:80200000;803fffff]\n"
                             "[4:RWX:80400000;804fffff]\n[0:RWX:80500000;805fffff]\n"
                             "[0:RWX:80700000;80ffffff]\n")
          << (reserved_first ? "reserved first" : "reserved last");
      EXPECT_EQ(dump(f.io), io_without_devices + "[0:RW-:81000000;ffffffff]\n");
    }
}

TEST_F(KipMaps, BootModulesGetTheRightsOfTheirDescriptor)
{
  desc(0x80000000, 0x80ffffff, Mem_desc::Conventional);
  desc(0x80100000, 0x80100fff, Mem_desc::Bootloader, 5);
  ASSERT_TRUE(build());
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;800fffff]\n[4:R-X:80100000;80100fff]\n[0:RWX:80101000;80ffffff]\n");
}

TEST_F(KipMaps, RamRoundsInwardOthersOutwardDevicesJoinIoAndVirtualOnesAreSkipped)
{
  desc(0x80000400, 0x80004bff, Mem_desc::Conventional);   // pages 0x80001000-0x80003fff
  desc(0x80001400, 0x800017ff, Mem_desc::Reserved);       // takes page 0x80001000
  desc(0x80003000, 0x80003fff, Mem_desc::Shared);         // device memory, out of RAM
  desc(0x80002000, 0x80002fff, Mem_desc::Reserved, 0, true);
  desc(0x50000000, 0x50000fff, Mem_desc::Arch);
  ASSERT_TRUE(build());
  EXPECT_EQ(dump(ram), "[0:RWX:80002000;80002fff]\n");
  EXPECT_EQ(dump(io), "[0:RW-:0;9fffff]\n[0:RW-:a08000;201ffff]\n[0:RW-:2024000;20bbfff]\n"
                      "[0:RW-:20c0000;7fffffff]\n[0:RW-:80003000;80003fff]\n[0:RW-:80005000;ffffffff]\n");
}

TEST_F(KipMaps, AReservedRangeOverBootModulesStopsTheBuild)
{
  desc(0x80000000, 0x80ffffff, Mem_desc::Conventional);
  desc(0x80100000, 0x801fffff, Mem_desc::Bootloader, 7);
  desc(0x80180000, 0x80180fff, Mem_desc::Reserved);
  EXPECT_FALSE(build());
  EXPECT_EQ(failed, reg(0x80180000, 0x80180fff, 2));
}

TEST_F(KipMaps, AnotherKernelIsWarnedAboutAndTheStartGoesOn)
{
  EXPECT_TRUE(Kalvo::check_kernel(kip.get(), out));
  EXPECT_TRUE(Fake_kernel::calls.empty());
  kip->version = 0x01034444;
  Fake_kernel::utcb.mr[2] = 0x1234;
  EXPECT_FALSE(Kalvo::check_kernel(kip.get(), out));
  EXPECT_EQ(log.text, "KALVO: is designed to run on KESTAL only\n");
  auto const &c = Fake_kernel::calls.at(0);
  EXPECT_EQ(c.sel, 0xa000u | QB_OP_CALL);
  EXPECT_EQ(c.proto(), -23);
  EXPECT_EQ(c.mr.at(1), 5u);
  EXPECT_EQ(c.text(), "FATAL");
  EXPECT_EQ(Fake_kernel::utcb.mr[2], 0x1234u);
}

} // namespace
