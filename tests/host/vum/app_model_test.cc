// The root task's loader hooks: a program file from the root name space loaded into
// a task's region map through the ELF loader (read-only segments straight from the
// file, data copied with its bss zero), the failures named, and the argument vector.
#include <cstdlib>
#include <cstring>
#include "alloc.h"
#include "app_model.h"
#include "dataspace.h"
#include "fake_kernel.h"
#include "loader/elf_loader.h"
#include "name_space.h"
#include "object_pool.h"
#include "prog_elf.h"
#include "sys/exceptions.h"
#include "vum_fixture.h"

namespace {

using namespace Prog_elf;

struct App_model : Vum_test
{
  Vum::Quota top{ nullptr, 64u << 20 };
  Vum::Allocator *alloc = nullptr;
  Vum::Region_map *rm = nullptr;
  Vum::Dataspace *file = nullptr;
  Vum::Name_space *files = nullptr;
  void *file_mem = nullptr;
  Qb::Dbg dbg{ Qb::Dbg::Loader, "VUM", "ldr" };

  void SetUp() override
  {
    Vum_test::SetUp();
    alloc = new (Vum::vum_alloc()) Vum::Allocator(&top, 4u << 20, 0);
    Vum::Object_pool::get().list_head().link_after(alloc);
    rm = new (alloc->heap()) Vum::Region_map(nullptr);
    alloc->link_after(rm);
    files = new (alloc->heap()) Vum::Name_space();
    alloc->link_after(files);
  }
  void TearDown() override
  {
    delete rm;
    delete file;
    delete alloc;
    std::free(file_mem);
    EXPECT_EQ(top.reserved(), 0u);
    EXPECT_EQ(top.committed(), 0u);
    Vum_test::TearDown();
  }

  qb_cap_sel_t add_file(std::vector<uint8_t> const &bytes)
  {
    size_t const size = (bytes.size() + 0xfff) & ~size_t(0xfff);
    file_mem = std::aligned_alloc(0x1000, size);
    std::memset(file_mem, 0, size);
    std::memcpy(file_mem, bytes.data(), bytes.size());
    file = new (Vum::vum_alloc()) Vum::Dataspace_static(qb_addr_t(uintptr_t(file_mem)), qb_umword_t(bytes.size()),
                                                       Vum::Dataspace::R | Vum::Dataspace::X, 12);
    return Vum::Vum_app_model::handle(file);
  }
};

TEST_F(App_model, LoadsAProgramIntoTheRegionMap)
{
  Vum::Vum_app_model am(*rm, *alloc, *files);
  qb_cap_sel_t const f = add_file(build(program()));
  Ldr::Elf_loader loader;
  loader.read_infos(am, f, dbg);
  EXPECT_EQ(am.prog_info.kip, 0xaffff000u);
  EXPECT_EQ(am.prog_info.stack_top, 0x80100000u);
  loader.load_prog(am, f, "rom/prog", dbg);

  auto const *text = rm->rm_map().find_region(0x10000);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->key.end, 0x12fffu);
  EXPECT_EQ(text->handler.ds.get(), file);
  EXPECT_EQ(text->handler.flags, 5);
  EXPECT_EQ(std::string(text->name, text->name_len), "rom/prog");

  auto const *data = rm->rm_map().find_region(0x13000);
  ASSERT_NE(data, nullptr);
  Vum::Dataspace *copy = data->handler.ds.get();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, file);
  EXPECT_EQ(data->handler.flags, 6);
  char *p;
  qb_umword_t len;
  ASSERT_EQ(copy->copy_address(0, Vum::Dataspace::R, &p, &len), 0);
  ASSERT_GE(len, 0x1000u);
  EXPECT_EQ(std::memcmp(p + 0x80, static_cast<char *>(file_mem) + 0x3080, 0x1000 - 0x80), 0);
  ASSERT_EQ(copy->copy_address(0x1300, Vum::Dataspace::R, &p, &len), 0);
  EXPECT_EQ(p[0], 0);                       // past the file bytes: bss

  // A second load meets its own segments: the attach fails with the loader's text.
  try
    {
      loader.load_prog(am, f, "rom/prog", dbg);
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -12);
      EXPECT_STREQ(e.extra_str(), "attaching ELF segment");
    }
}

TEST_F(App_model, MissingAndForeignFilesAreNamed)
{
  Vum::Vum_app_model am(*rm, *alloc, *files);
  try
    {
      am.open_file("rom/nosuch");
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -2);
      EXPECT_STREQ(e.extra_str(), "rom/nosuch");
    }
  std::string const text = "-- a script\n";
  qb_cap_sel_t const f = add_file(std::vector<uint8_t>(text.begin(), text.end()));
  Ldr::Elf_loader loader;
  try
    {
      loader.read_infos(am, f, dbg);
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_STREQ(e.extra_str(), "not an ELF binary");
    }
}

TEST(Vum_args, SplitIntoWordsAndQuotes)
{
  using Vum::Text;
  auto split = [](char const *args) {
    Text argv[8];
    unsigned const n = Vum::split_args(Text{ "rom/hello", 9 }, Text{ args, std::strlen(args) }, argv, 8);
    std::vector<std::string> out;
    for (unsigned i = 0; i < n; ++i)
      out.emplace_back(argv[i].s, argv[i].len);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(split("a \"b c\" d"), (V{ "rom/hello", "a", "b c", "d" }));
  EXPECT_EQ(split("a \"b c d"), (V{ "rom/hello", "a" }));
  EXPECT_EQ(split("  'x y'  z "), (V{ "rom/hello", "x y", "z" }));
  EXPECT_EQ(split(""), (V{ "rom/hello" }));
}

} // namespace
