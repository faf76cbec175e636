// The loader from the packed image to the hand-over: images built by the real
// tools/mkimage.py, loaded into a fake RAM.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include "handover.h"
#include "loader.h"
#include "payload.h"
#include "qb/boot_info.h"
#include "test_elf.h"

using namespace Boot;
using Qb::Mem_desc;

namespace {

enum : uint32_t { Ram = 0x80000000, Ram_size = 4u << 20, Limit = Ram + Ram_size, Junk = 0xa5 };

class Fake_ram final : public Phys_mem
{
public:
  Fake_ram() : bytes(Ram_size, Junk) {}

  uint8_t *at(uint32_t paddr, uint32_t size) override
  {
    if (paddr < Ram || uint64_t(paddr) + size > uint64_t(Ram) + Ram_size)
      return nullptr;
    return bytes.data() + (paddr - Ram);
  }

  uint8_t const *p(uint32_t paddr) { return at(paddr, 1); }
  uint32_t word(uint32_t paddr) { uint32_t v; std::memcpy(&v, p(paddr), 4); return v; }
  bool all(uint32_t from, uint32_t to, uint8_t v)
  {
    for (uint32_t a = from; a < to; ++a)
      if (*p(a) != v)
        return false;
    return true;
  }

  std::vector<uint8_t> bytes;
};

void write_file(std::string const &path, std::vector<uint8_t> const &data)
{
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<char const *>(data.data()), std::streamsize(data.size()));
}

std::vector<uint8_t> read_file(std::string const &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A stand-in for the loader binary: the header mkimage reads, nothing else.
std::vector<uint8_t> fake_loader()
{
  std::vector<uint8_t> l(0x24);
  Test_elf::put32(l, 0, 0xea000000);
  Test_elf::put32(l, 4, Loader_magic);
  Test_elf::put32(l, 8, 0x40);
  return l;
}

std::vector<uint8_t> const module_bytes = Test_elf::bytes(0x1234, 9);

class Loader : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    char tmpl[] = "/tmp/boot_loader_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    write_file(dir + "/loader.bin", fake_loader());
    write_file(dir + "/kernel.elf", Test_elf::kernel());
    write_file(dir + "/kalvo.elf", Test_elf::build(0x80100040, {
      { 1, 0x80100000, 0x2000, Test_elf::bytes(0x100, 3) } }));
    write_file(dir + "/vum.elf", Test_elf::build(0x80200100, {
      { 1, 0x80200000, 0x1800, Test_elf::bytes(0x200, 5) } }));
    write_file(dir + "/tesk", module_bytes);
    std::ofstream(dir + "/boot.cfg")
      << "kernel kestal rom/kestal\n"
         "kalvo kalvo.elf rom/kalvo\n"
         "roottask vum.elf rom/vum --init=rom/tesk\n"
         "module tesk rom/tesk\n"
         "option boot_cmd bt\n"
         "option flags +0x800000\n";
    std::string cmd = std::string(KESTAL_PYTHON) + " " + KESTAL_MKIMAGE
                      + " --loader " + dir + "/loader.bin --config " + dir + "/boot.cfg"
                      + " --file kestal=" + dir + "/kernel.elf --set kmemsize=4096"
                      + " --set platform=testboard -o " + dir + "/image.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    image = read_file(dir + "/image.bin");
  }

  static void TearDownTestSuite()
  {
    std::string cmd = "rm -rf " + dir;
    (void)std::system(cmd.c_str());
  }

  Loader() { ram.add(Ram, Ram_size); }

  bool load(std::vector<uint8_t> const &img, std::string *why = nullptr)
  {
    Text_buf err;
    bool ok = load_image(img.data(), uint32_t(img.size()), ram, Limit, mem, entry, err);
    if (why)
      *why = err.c_str();
    return ok;
  }

  Qb::Kip const &kip() { return *reinterpret_cast<Qb::Kip const *>(mem.p(0x80002000)); }

  static std::string dir;
  static std::vector<uint8_t> image;
  Ram_map ram;
  Fake_ram mem;
  uint32_t entry = 0;
};

std::string Loader::dir;
std::vector<uint8_t> Loader::image;

} // namespace

TEST_F(Loader, segments_are_loaded_and_their_memory_part_zeroed)
{
  std::string why;
  ASSERT_TRUE(load(image, &why)) << why;
  EXPECT_EQ(entry, 0x80001000u);
  auto const code = Test_elf::bytes(0x100, 1);
  EXPECT_EQ(std::memcmp(mem.p(0x80001000), code.data(), code.size()), 0);
  EXPECT_EQ(*mem.p(0x8000503f), uint8_t(7 + 0x3f));
  EXPECT_TRUE(mem.all(0x80005040, 0x80008000, 0));
  EXPECT_EQ(*mem.p(0x801000ff), uint8_t(3 + 0xff));
  EXPECT_TRUE(mem.all(0x80100100, 0x80102000, 0));
  EXPECT_TRUE(mem.all(0x80200200, 0x80201800, 0));
  // Between the images nothing is touched.
  EXPECT_TRUE(mem.all(0x80008000, 0x80100000, Junk));
}

TEST_F(Loader, module_is_copied_to_whole_pages_above_the_images)
{
  ASSERT_TRUE(load(image));
  // The root task ends at 0x80201800: the module starts on the next page.
  EXPECT_EQ(std::memcmp(mem.p(0x80202000), module_bytes.data(), module_bytes.size()), 0);
  EXPECT_TRUE(mem.all(0x80202000 + 0x1234, 0x80204000, 0));
}

TEST_F(Loader, kip_options_and_boot_information_are_handed_over)
{
  ASSERT_TRUE(load(image));
  Qb::Kip const &k = kip();
  EXPECT_EQ(k.kalvo_ip, 0x80100040u);
  EXPECT_EQ(k.root_ip, 0x80200100u);
  EXPECT_EQ(k.user_ptr, 0x80204000u);
  EXPECT_STREQ(k.platform_name, "testboard");
  uint32_t const want[][3] = {
    { Mem_desc::Conventional, 0x80000000, 0x803fffff },
    { Mem_desc::Reserved, 0x80000000, 0x80007fff },
    { Mem_desc::Reserved, 0x80100000, 0x80101fff },
    { Mem_desc::Bootloader, 0x80200000, 0x80201fff },
    { Mem_desc::Bootloader, 0x80202000, 0x80203fff },
    { Mem_desc::Bootloader, 0x80204000, 0x80204fff },
  };
  for (unsigned i = 0; i < 6; ++i)
    {
      EXPECT_EQ(k.mem_descs[i].type(), want[i][0]) << i;
      EXPECT_EQ(k.mem_descs[i].start(), want[i][1]) << i;
      EXPECT_EQ(k.mem_descs[i].end(), want[i][2]) << i;
    }
  EXPECT_EQ(k.mem_descs[6].type(), uint32_t(Mem_desc::Undefined));

  auto const &o = *reinterpret_cast<Kernel_options const *>(mem.p(0x80003000));
  EXPECT_EQ(std::memcmp(o.magic, "CKbQ", 4), 0);
  EXPECT_EQ(o.version, 4u);
  EXPECT_EQ(o.flags, 0xe00000u);         // the defaults and the configured bit
  EXPECT_EQ(o.kmemsize, 4096u);
  EXPECT_EQ(o.uart.access_type, 2);
  EXPECT_EQ(o.uart.base, 0x02020000u);
  EXPECT_EQ(o.uart.reg_shift, 0);
  EXPECT_EQ(o.uart.irq, 58);
  EXPECT_EQ(o.uart.baud, 115200u);
  EXPECT_STREQ(o.boot_cmd, "bt");
  EXPECT_EQ(o.out_buf, 0u);              // not configured

  Qb::Boot_info info;
  std::memcpy(&info, mem.p(0x80204000), sizeof(info));
  ASSERT_EQ(info.mods_count, 4u);
  char const *cmds[] = { "rom/kestal", "rom/kalvo", "rom/vum --init=rom/tesk", "rom/tesk" };
  uint64_t const types[] = { 1, 2, 3, 4 };
  for (unsigned n = 0; n < 4; ++n)
    {
      Qb::Boot_module m;
      std::memcpy(&m, mem.p(uint32_t(info.mods) + 32 * n), sizeof(m));
      EXPECT_EQ(m.type(), types[n]);
      EXPECT_STREQ(reinterpret_cast<char const *>(mem.p(uint32_t(m.cmdline))), cmds[n]);
    }
}

struct Spoiled
{
  char const *name;
  std::function<void(std::vector<uint8_t> &)> spoil;
  char const *text;
};

class Loader_refusal : public Loader, public testing::WithParamInterface<Spoiled> {};

Payload_header &header(std::vector<uint8_t> &img)
{ return *reinterpret_cast<Payload_header *>(&img[0x40]); }

Payload_module &entry_of(std::vector<uint8_t> &img, unsigned i)
{
  return *reinterpret_cast<Payload_module *>(&img[0x40 + header(img).modules_offset
                                                  + i * sizeof(Payload_module)]);
}

TEST_P(Loader_refusal, leaves_the_ram_untouched)
{
  auto img = image;
  GetParam().spoil(img);
  std::string why;
  EXPECT_FALSE(load(img, &why));
  EXPECT_NE(why.find(GetParam().text), std::string::npos) << why;
  EXPECT_TRUE(mem.all(Ram, Limit, Junk));
}

using V = std::vector<uint8_t>;
INSTANTIATE_TEST_SUITE_P(Images, Loader_refusal, testing::Values(
  Spoiled{ "no_loader_header", [](V &i) { i[4] ^= 1; }, "no payload behind the loader" },
  Spoiled{ "no_payload", [](V &i) { header(i).magic = 0; }, "no payload" },
  Spoiled{ "other_version", [](V &i) { header(i).version = 2; }, "version 1" },
  Spoiled{ "cut_short", [](V &i) { i.resize(i.size() - 16); }, "does not match" },
  Spoiled{ "unknown_option_field", [](V &i) { header(i).option_fields |= 1u << 20; },
           "unknown option fields" },
  Spoiled{ "too_many_modules", [](V &i) { header(i).num_modules = 65; },
           "65 modules, the loader takes at most 64" },
  Spoiled{ "table_outside", [](V &i) { header(i).modules_offset = 0xfffffff0; },
           "module table outside" },
  Spoiled{ "data_outside", [](V &i) { entry_of(i, 3).data_size = 0x10000000; },
           "module 3 data outside" },
  Spoiled{ "command_line_without_nul",
           [](V &i) { auto &e = entry_of(i, 0); i[0x40 + e.cmdline_offset + e.cmdline_size] = 'x'; },
           "module 0 command line outside" },
  Spoiled{ "kernel_no_elf", [](V &i) { i[0x40 + entry_of(i, 0).data_offset] = 0; },
           "kernel: not an ELF file" },
  Spoiled{ "overlap_found_by_the_plan",
           [](V &i) { Test_elf::put32(i, 0x40 + entry_of(i, 1).data_offset + 52 + 12, 0x80001000); },
           "kalvo: segment [0x80001000-0x80003000) overlaps kernel" }),
  [](testing::TestParamInfo<Spoiled> const &i) { return std::string(i.param.name); });
