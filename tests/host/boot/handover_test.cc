// What the loader writes for the system: the info page's loader fields, the options
// block and the boot-information area.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include "handover.h"
#include "payload.h"
#include "qb/boot_info.h"

using namespace Boot;
using Qb::Mem_desc;

namespace {

std::unique_ptr<Qb::Kip> blank_kip()
{
  auto kip = std::make_unique<Qb::Kip>();
  std::memset(kip.get(), 0, sizeof(Qb::Kip));
  kip->magic = Qb::Kip::Magic;
  kip->mem_info_offset = Qb::Kip::Mem_desc_offset;
  kip->mem_info_count = Qb::Kip::Num_mem_descs;
  return kip;
}

Plan three_descs()
{
  Plan p;
  p.descs[0] = Mem_desc::make(0x80000000, 0x9fffffff, Mem_desc::Conventional);
  p.descs[1] = Mem_desc::make(0x80000000, 0x8002ffff, Mem_desc::Reserved);
  p.descs[2] = Mem_desc::make(0x80200000, 0x80200fff, Mem_desc::Bootloader, false, 7);
  p.num_descs = 3;
  p.kalvo_ip = 0x80100040;
  p.root_ip = 0x80200100;
  p.info_start = 0x80207000;
  p.kip = 0x80002000;
  return p;
}

char const platform[16] = "imx6ul";

} // namespace

TEST(Fill_kip, descriptors_go_to_free_slots_around_those_of_the_image)
{
  auto kip = blank_kip();
  Mem_desc const arch = Mem_desc::make(0x00a00000, 0x00a0ffff, Mem_desc::Arch);
  kip->mem_descs[0] = arch;
  kip->mem_descs[2] = arch;
  Plan const p = three_descs();
  Text_buf err;
  ASSERT_TRUE(fill_kip(*kip, p, platform, err)) << err.c_str();
  EXPECT_EQ(kip->mem_descs[0].l, arch.l);
  EXPECT_EQ(kip->mem_descs[1].l, p.descs[0].l);
  EXPECT_EQ(kip->mem_descs[2].l, arch.l);
  EXPECT_EQ(kip->mem_descs[3].l, p.descs[1].l);
  EXPECT_EQ(kip->mem_descs[4].l, p.descs[2].l);
  EXPECT_EQ(kip->mem_descs[4].h, p.descs[2].h);
  EXPECT_EQ(kip->mem_descs[5].type(), uint32_t(Mem_desc::Undefined));
  EXPECT_EQ(kip->kalvo_ip, 0x80100040u);
  EXPECT_EQ(kip->root_ip, 0x80200100u);
  EXPECT_EQ(kip->user_ptr, 0x80207000u);
  EXPECT_STREQ(kip->platform_name, "imx6ul");
}

TEST(Fill_kip, too_few_free_slots_leave_the_page_untouched)
{
  auto kip = blank_kip();
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs - 2; ++i)
    kip->mem_descs[i] = Mem_desc::make(0x1000 * i, 0x1000 * i + 0xfff, Mem_desc::Reserved);
  auto const before = *kip;
  Text_buf err;
  EXPECT_FALSE(fill_kip(*kip, three_descs(), platform, err));
  EXPECT_NE(std::string(err.c_str()).find("has 2 free memory descriptors, the boot needs 3"),
            std::string::npos) << err.c_str();
  EXPECT_EQ(std::memcmp(&before, kip.get(), sizeof(Qb::Kip)), 0);
}

TEST(Fill_kip, page_that_is_no_info_page_is_refused)
{
  Text_buf err;
  auto kip = blank_kip();
  kip->magic = 0;
  EXPECT_FALSE(fill_kip(*kip, three_descs(), platform, err));
  EXPECT_NE(std::string(err.c_str()).find("no kernel info page"), std::string::npos);

  // Descriptor arrays that would reach past the page or over the loader's fields.
  for (auto [off, count] : { std::pair<uint32_t, uint32_t>{ 0x190, 0x1000 },
                             { 0xff8, 2 }, { 0x10, 64 }, { 0x194, 4 } })
    {
      kip = blank_kip();
      kip->mem_info_offset = off;
      kip->mem_info_count = count;
      err.clear();
      EXPECT_FALSE(fill_kip(*kip, three_descs(), platform, err)) << off << " " << count;
    }
}

TEST(Fill_kip, platform_name_keeps_its_nul_inside_the_field)
{
  auto kip = blank_kip();
  kip->kip_sys_version = 0x11111111;
  char const long_name[16] = { 'a','b','c','d','e','f','g','h','i','j','k','l','m','n','o','p' };
  Text_buf err;
  ASSERT_TRUE(fill_kip(*kip, three_descs(), long_name, err));
  EXPECT_EQ(std::string(kip->platform_name), "abcdefghijklmno");
  EXPECT_EQ(kip->kip_sys_version, 0x11111111u);
}

TEST(Fill_options, only_configured_fields_are_written_never_magic_and_version)
{
  Kernel_options block{};
  std::memcpy(block.magic, "CKbQ", 4);
  block.version = 4;
  block.kmemsize = 77;
  block.out_buf = 0x2000;

  Kernel_options src{};
  std::memcpy(src.magic, "XXXX", 4);
  src.version = 9;
  src.flags = 0x600000;
  src.kmemsize = 1234;
  src.uart.access_type = 2;
  src.uart.base = 0x02020000;
  src.uart.irq = 58;
  src.uart.baud = 115200;
  std::strcpy(src.boot_cmd, "bt");
  src.out_buf = 0x4000;

  Text_buf err;
  ASSERT_TRUE(fill_options(block, src, Opt_flags | Opt_uart_access | Opt_uart_base | Opt_uart_irq
                                       | Opt_uart_baud | Opt_boot_cmd, err));
  EXPECT_EQ(std::memcmp(block.magic, "CKbQ", 4), 0);
  EXPECT_EQ(block.version, 4u);
  EXPECT_EQ(block.flags, 0x600000u);
  EXPECT_EQ(block.kmemsize, 77u);          // not configured: the image's value stays
  EXPECT_EQ(block.out_buf, 0x2000u);
  EXPECT_EQ(block.uart.access_type, 2);
  EXPECT_EQ(block.uart.base, 0x02020000u);
  EXPECT_EQ(block.uart.irq, 58);
  EXPECT_EQ(block.uart.baud, 115200u);
  EXPECT_STREQ(block.boot_cmd, "bt");
}

TEST(Fill_options, block_of_another_layout_is_refused)
{
  Kernel_options src{};
  for (auto [magic, version] : { std::pair<char const *, uint32_t>{ "CKbQ", 3 }, { "QbKC", 4 } })
    {
      Kernel_options block{};
      std::memcpy(block.magic, magic, 4);
      block.version = version;
      Text_buf err;
      EXPECT_FALSE(fill_options(block, src, Opt_all, err));
      EXPECT_EQ(block.flags, 0u);
    }
}

TEST(Write_boot_info, record_array_and_command_lines_in_boot_order)
{
  char const *cmds[] = { "rom/tesk", "rom/kestal", "rom/vum --init=rom/tesk" };
  Module_in mods[3] = {
    { Qb::Boot_module::File, 0x10, cmds[0], uint32_t(std::strlen(cmds[0])), nullptr },
    { Qb::Boot_module::Kernel, 0, cmds[1], uint32_t(std::strlen(cmds[1])), nullptr },
    { Qb::Boot_module::Root_task, 0, cmds[2], uint32_t(std::strlen(cmds[2])), nullptr },
  };
  Plan p;
  p.num_modules = 3;
  p.order[0] = 1;
  p.order[1] = 2;
  p.order[2] = 0;
  p.info_start = 0x80010000;
  p.info_end = 0x80011000;
  p.module_array = 0x80010020;
  p.mods[1] = { 0x80001000, 0x80030000, 0x80010080 };
  p.mods[2] = { 0x80200000, 0x80203000, 0x8001008b };
  p.mods[0] = { 0x80204000, 0x80204010, 0x800100a3 };

  std::vector<uint8_t> area(0x1000, 0xa5);
  write_boot_info(area.data(), p, mods);
  auto at = [&](uint32_t addr) { return area.data() + (addr - p.info_start); };

  Qb::Boot_info info;
  std::memcpy(&info, at(p.info_start), sizeof(info));
  EXPECT_EQ(info.cmdline, 0u);
  EXPECT_EQ(info.mods, 0x80010020u);
  EXPECT_EQ(info.mods_count, 3u);
  uint64_t const want[3][4] = { { 1, 0x80001000, 0x80030000, 0x80010080 },
                                { 3, 0x80200000, 0x80203000, 0x8001008b },
                                { 4, 0x80204000, 0x80204010, 0x800100a3 } };
  for (unsigned n = 0; n < 3; ++n)
    {
      Qb::Boot_module m;
      std::memcpy(&m, at(p.module_array) + n * sizeof(m), sizeof(m));
      EXPECT_EQ(m.flags, want[n][0]);
      EXPECT_EQ(m.type(), want[n][0]);
      EXPECT_EQ(m.start, want[n][1]);
      EXPECT_EQ(m.end, want[n][2]);
      EXPECT_EQ(m.cmdline, want[n][3]);
    }
  EXPECT_STREQ(reinterpret_cast<char *>(at(0x80010080)), "rom/kestal");
  EXPECT_STREQ(reinterpret_cast<char *>(at(0x8001008b)), "rom/vum --init=rom/tesk");
  EXPECT_STREQ(reinterpret_cast<char *>(at(0x800100a3)), "rom/tesk");
  EXPECT_EQ(area.back(), 0);               // the rest of the area is cleared
}
