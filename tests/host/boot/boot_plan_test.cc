// Planning the boot: where images and modules go, which descriptors say so, and
// which sets of images are refused.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "boot_plan.h"
#include "qb/boot_info.h"

using namespace Boot;
using Qb::Boot_module;
using Qb::Mem_desc;

namespace {

enum : uint32_t { Ram = 0x80000000, Limit = 0x84000000 };

Elf_image image(std::vector<Segment> segs, uint32_t entry)
{
  Elf_image e;
  for (auto const &s : segs)
    e.segs[e.num_segs++] = s;
  e.entry = entry;
  return e;
}

Segment seg(uint32_t paddr, uint32_t memsz) { return Segment{ paddr, memsz, memsz, 0, paddr }; }

// Boot segment, info page, options block and data, as the kernel's own layout has them.
Elf_image kernel_image(uint32_t data_end = 0x80030000)
{
  Elf_image e = image({ seg(0x80001000, 0x800), seg(0x80002000, 0x1000), seg(0x80003000, 0xc0),
                        seg(0x80005000, data_end - 0x80005000) }, 0x80001000);
  e.has_kip = true;
  e.kip_paddr = 0x80002000;
  e.has_options = true;
  e.options_paddr = 0x80003000;
  return e;
}

// A set of modules to plan; copied freely, the planner's view is built when planning.
struct Boot_set
{
  struct Entry
  {
    uint32_t type;
    uint32_t size;
    std::string cmd;
    int elf;                  // index into elves, or -1
  };

  Ram_map ram;
  std::vector<Elf_image> elves;
  std::vector<Entry> mods;

  Boot_set() { ram.add(Ram, 512u << 20); }

  Boot_set &add(uint32_t type, Elf_image const &e, std::string cmd)
  {
    elves.push_back(e);
    mods.push_back(Entry{ type, 0, std::move(cmd), int(elves.size()) - 1 });
    return *this;
  }

  Boot_set &file(uint32_t size, std::string cmd)
  {
    mods.push_back(Entry{ Boot_module::File, size, std::move(cmd), -1 });
    return *this;
  }

  bool plan(Plan &p, std::string *why = nullptr, uint32_t limit = Limit) const
  {
    std::vector<Module_in> in;
    for (auto const &m : mods)
      in.push_back(Module_in{ m.type, m.size, m.cmd.c_str(), uint32_t(m.cmd.size()),
                              m.elf >= 0 ? &elves[unsigned(m.elf)] : nullptr });
    Text_buf err;
    bool ok = plan_boot(ram, in.data(), unsigned(in.size()), limit, p, err);
    if (why)
      *why = err.c_str();
    return ok;
  }

  std::string refusal(uint32_t limit = Limit) const
  {
    Plan p;
    std::string why;
    EXPECT_FALSE(plan(p, &why, limit));
    return why;
  }
};

Boot_set full_set()
{
  Boot_set b;
  b.add(Boot_module::Kernel, kernel_image(), "rom/kestal")
   .add(Boot_module::Root_pager, image({ seg(0x80100000, 0x2800) }, 0x80100040), "rom/kalvo")
   .add(Boot_module::Root_task, image({ seg(0x80200000, 0x5000), seg(0x80205000, 0x1234) },
                                       0x80200100), "rom/vum --init=rom/tesk")
   .file(0x1801, "rom/tesk")
   .file(0x1000, "rom/hello.lua :rw");
  return b;
}

struct Desc { uint32_t type, start, end, rights; };

void expect_descs(Plan const &p, std::vector<Desc> const &want)
{
  ASSERT_EQ(p.num_descs, want.size());
  for (unsigned i = 0; i < want.size(); ++i)
    {
      SCOPED_TRACE("descriptor " + std::to_string(i));
      Mem_desc const &d = p.descs[i];
      EXPECT_EQ(d.type(), want[i].type);
      EXPECT_EQ(d.start(), want[i].start);
      EXPECT_EQ(d.end(), want[i].end);
      EXPECT_EQ(d.rights(), want[i].rights);
      EXPECT_FALSE(d.is_virtual());
    }
}

} // namespace

TEST(Boot_plan, descriptors_list_ram_first_then_reserved_then_bootloader_ranges)
{
  Boot_set b = full_set();
  Plan p;
  std::string why;
  ASSERT_TRUE(b.plan(p, &why)) << why;
  // Modules from the page above the root task's last byte (0x80206234).
  expect_descs(p, {
    { Mem_desc::Conventional, 0x80000000, 0x9fffffff, 0 },
    { Mem_desc::Reserved,     0x80000000, 0x8002ffff, 0 },   // from the bank start
    { Mem_desc::Reserved,     0x80100000, 0x80102fff, 0 },
    { Mem_desc::Bootloader,   0x80200000, 0x80206fff, 7 },
    { Mem_desc::Bootloader,   0x80207000, 0x80208fff, 7 },   // rom/tesk, 0x1801 bytes
    { Mem_desc::Bootloader,   0x80209000, 0x80209fff, 7 },   // rom/hello.lua
    { Mem_desc::Bootloader,   0x8020a000, 0x8020afff, 7 },   // boot information
  });
  // The rights sit in bits 4-7 of the first word, where the root pager reads them.
  EXPECT_EQ(p.descs[3].l & 0xf0, 0x70u);
  EXPECT_EQ(p.descs[3].l & 0xf, uint32_t(Mem_desc::Bootloader));
  EXPECT_EQ(p.kalvo_ip, 0x80100040u);
  EXPECT_EQ(p.root_ip, 0x80200100u);
  EXPECT_EQ(p.kernel_entry, 0x80001000u);
  EXPECT_EQ(p.kip, 0x80002000u);
  EXPECT_EQ(p.options, 0x80003000u);
}

TEST(Boot_plan, modules_are_page_aligned_and_the_info_area_follows_them)
{
  Boot_set b = full_set();
  Plan p;
  ASSERT_TRUE(b.plan(p));
  EXPECT_EQ(p.mods[3].start, 0x80207000u);
  EXPECT_EQ(p.mods[3].end, 0x80208801u);
  EXPECT_EQ(p.mods[4].start, 0x80209000u);
  EXPECT_EQ(p.mods[4].end, 0x8020a000u);
  // ELF images are listed with the range they were loaded to.
  EXPECT_EQ(p.mods[0].start, 0x80001000u);
  EXPECT_EQ(p.mods[0].end, 0x80030000u);
  EXPECT_EQ(p.mods[2].end, 0x80206234u);

  EXPECT_EQ(p.info_start, 0x8020a000u);
  EXPECT_EQ(p.info_end, 0x8020b000u);
  EXPECT_EQ(p.module_array, p.info_start + sizeof(Qb::Boot_info));
  // Command lines behind the array, each with room for its NUL.
  uint32_t pos = p.module_array + 5 * sizeof(Qb::Boot_module);
  for (unsigned n = 0; n < 5; ++n)
    {
      unsigned i = p.order[n];
      EXPECT_EQ(p.mods[i].cmdline, pos);
      pos += uint32_t(b.mods[i].cmd.size()) + 1;
    }
  EXPECT_LE(pos, p.info_end);
}

TEST(Boot_plan, boot_order_is_kernel_kalvo_roottask_then_modules_as_listed)
{
  Boot_set b;
  b.file(0x10, "rom/a")
   .add(Boot_module::Root_task, image({ seg(0x80200000, 0x1000) }, 0x80200000), "rom/vum")
   .file(0x10, "rom/b")
   .add(Boot_module::Kernel, kernel_image(), "rom/kestal");
  Plan p;
  ASSERT_TRUE(b.plan(p));
  ASSERT_EQ(p.num_modules, 4u);
  EXPECT_EQ(p.order[0], 3u);
  EXPECT_EQ(p.order[1], 1u);
  EXPECT_EQ(p.order[2], 0u);
  EXPECT_EQ(p.order[3], 2u);
  // Without a root pager: no entry and no descriptor for it.
  EXPECT_EQ(p.kalvo_ip, 0u);
  EXPECT_EQ(p.descs[2].type(), uint32_t(Mem_desc::Bootloader));
}

TEST(Boot_plan, kernel_alone_gets_ram_its_reserve_and_the_info_area)
{
  Boot_set b;
  b.add(Boot_module::Kernel, kernel_image(0x80030123), "rom/kestal");
  Plan p;
  ASSERT_TRUE(b.plan(p));
  expect_descs(p, {
    { Mem_desc::Conventional, 0x80000000, 0x9fffffff, 0 },
    { Mem_desc::Reserved,     0x80000000, 0x80030fff, 0 },
    { Mem_desc::Bootloader,   0x80031000, 0x80031fff, 7 },
  });
  EXPECT_EQ(p.kalvo_ip, 0u);
  EXPECT_EQ(p.root_ip, 0u);
}

TEST(Boot_plan, empty_module_takes_no_page_and_no_descriptor)
{
  Boot_set b;
  b.add(Boot_module::Kernel, kernel_image(), "rom/kestal").file(0, "rom/empty").file(1, "rom/one");
  Plan p;
  ASSERT_TRUE(b.plan(p));
  EXPECT_EQ(p.mods[1].start, 0x80030000u);
  EXPECT_EQ(p.mods[1].end, 0x80030000u);
  EXPECT_EQ(p.mods[2].start, 0x80030000u);
  ASSERT_EQ(p.num_descs, 4u);
  EXPECT_EQ(p.descs[2].start(), 0x80030000u);
  EXPECT_EQ(p.descs[2].end(), 0x80030fffu);
}

TEST(Boot_plan, every_ram_bank_is_conventional_before_anything_else)
{
  Boot_set b = full_set();
  b.ram.add(0xa0000000, 0x10000000);
  b.ram.add(0x60000000, 0x1000000);
  Plan p;
  ASSERT_TRUE(b.plan(p));
  ASSERT_GE(p.num_descs, 3u);
  EXPECT_EQ(p.descs[0].start(), 0x60000000u);
  // Touching banks are one range.
  EXPECT_EQ(p.descs[1].start(), 0x80000000u);
  EXPECT_EQ(p.descs[1].end(), 0xafffffffu);
  EXPECT_EQ(p.descs[2].type(), uint32_t(Mem_desc::Reserved));
  EXPECT_EQ(p.descs[2].start(), 0x80000000u);
}

struct Refusal
{
  char const *name;
  void (*change)(Boot_set &);
  char const *text;            // part of the message
};

class Boot_plan_refusal : public testing::TestWithParam<Refusal> {};

TEST_P(Boot_plan_refusal, is_reported)
{
  Boot_set b = full_set();
  GetParam().change(b);
  EXPECT_NE(b.refusal().find(GetParam().text), std::string::npos) << b.refusal();
}

Elf_image &kalvo(Boot_set &b) { return b.elves[1]; }
Elf_image &kernel(Boot_set &b) { return b.elves[0]; }

INSTANTIATE_TEST_SUITE_P(Sets, Boot_plan_refusal, testing::Values(
  Refusal{ "no_kernel", [](Boot_set &b) { b.mods[0].type = Boot_module::File; },
           "no kernel" },
  Refusal{ "two_kernels", [](Boot_set &b) { b.mods[2].type = Boot_module::Kernel; },
           "more than one kernel" },
  Refusal{ "two_root_pagers", [](Boot_set &b) { b.mods[2].type = Boot_module::Root_pager; },
           "more than one kalvo" },
  Refusal{ "unknown_type", [](Boot_set &b) { b.mods[4].type = 5; }, "unknown type 5" },
  Refusal{ "segment_overlaps_other_image",
           [](Boot_set &b) { kalvo(b).segs[0] = seg(0x8002f000, 0x2000); },
           "kalvo: segment [0x8002f000-0x80031000) overlaps kernel segment [0x80005000-0x80030000)" },
  Refusal{ "segments_of_one_image_overlap",
           [](Boot_set &b) { kalvo(b) = image({ seg(0x80100000, 0x2000), seg(0x80101fff, 0x10) }, 0x80100000); },
           "overlaps kalvo segment" },
  Refusal{ "images_share_a_page",
           [](Boot_set &b) {
             kernel(b) = kernel_image(0x80030100);
             kalvo(b).segs[0] = seg(0x80030800, 0x100);
           },
           "kalvo: image [0x80030000-0x80031000) overlaps the memory of kernel "
           "[0x80000000-0x80031000)" },
  Refusal{ "image_below_the_kernel_in_its_bank",
           [](Boot_set &b) { kalvo(b).segs[0] = seg(0x80000000, 0x800); },
           "overlaps the memory of kernel [0x80000000-0x80030000)" },
  Refusal{ "segment_outside_ram",
           [](Boot_set &b) { kalvo(b).segs[0] = seg(0x70000000, 0x100); }, "lies outside RAM" },
  Refusal{ "segment_above_the_loader",
           [](Boot_set &b) { kalvo(b).segs[0] = seg(0x83fff000, 0x1001); },
           "reaches above 0x84000000" },
  Refusal{ "module_list_passes_the_loader",
           [](Boot_set &b) { b.mods[3].size = 0x3e00000; },
           "rom/tesk: module [0x80207000-0x84007000) would pass 0x84000000" },
  Refusal{ "info_area_passes_the_loader",
           [](Boot_set &b) { b.mods[4].size = 0x84000000 - 0x80209000; },
           "boot information [0x84000000-0x84001000) would pass 0x84000000" },
  Refusal{ "kernel_without_info_page_header",
           [](Boot_set &b) { kernel(b).has_kip = false; }, "kernel info page (type 0x10)" },
  Refusal{ "kernel_without_options_header",
           [](Boot_set &b) { kernel(b).has_options = false; }, "options block (type 0x11)" },
  Refusal{ "info_page_not_loaded",
           [](Boot_set &b) { kernel(b).kip_paddr = 0x80004000; }, "kernel info page at 0x80004000" },
  Refusal{ "info_page_not_a_page",
           [](Boot_set &b) { kernel(b).kip_paddr = 0x80002800; }, "kernel info page at 0x80002800" },
  Refusal{ "options_block_cut",
           [](Boot_set &b) { kernel(b).options_paddr = 0x80003008; }, "options block at 0x80003008" },
  Refusal{ "kernel_entry_not_loaded",
           [](Boot_set &b) { kernel(b).entry = 0x80004000; }, "entry 0x80004000" },
  Refusal{ "root_pager_entry_zero",
           [](Boot_set &b) { kalvo(b).entry = 0; },
           "kalvo: entry 0x00000000 lies outside its loaded segments" },
  Refusal{ "root_task_entry_past_its_segments",
           [](Boot_set &b) { b.elves[2].entry = 0x80206234; },
           "roottask: entry 0x80206234 lies outside" }),
  [](testing::TestParamInfo<Refusal> const &i) { return std::string(i.param.name); });

TEST(Boot_plan, too_many_modules_are_refused)
{
  Boot_set b;
  b.add(Boot_module::Kernel, kernel_image(), "rom/kestal");
  for (unsigned i = 0; i < Plan::Max_modules; ++i)
    b.file(1, "rom/m");
  EXPECT_NE(b.refusal().find("too many modules"), std::string::npos);
}

TEST(Boot_plan, modules_may_end_exactly_at_the_limit)
{
  Boot_set b;
  b.add(Boot_module::Kernel, kernel_image(), "rom/kestal").file(0x83fff000 - 0x80030000, "rom/big");
  Plan p;
  std::string why;
  ASSERT_TRUE(b.plan(p, &why)) << why;
  EXPECT_EQ(p.info_end, 0x84000000u);
}
