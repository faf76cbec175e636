// The boot file system's pieces: module runs and their flexpages, module names and
// options, and listings that grow to fit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "boot_fs.h"
#include "dataspace.h"
#include "heap.h"
#include "name_space.h"
#include "vum_fixture.h"

namespace {
std::vector<std::pair<qb_addr_t, unsigned>> mapped;
void record(qb_addr_t a, unsigned order, void *) { mapped.push_back({ a, order }); }
}

TEST(Vum_boot_fs, RunsAndFlexpages)
{
  struct Case { std::vector<std::pair<qb_addr_t, qb_uint64_t>> mods; std::vector<std::pair<qb_addr_t, unsigned>> want; };
  Case const cases[] = {
    { { { 0x80000000, 0x80010000 }, { 0x80010000, 0x80020000 } }, { { 0x80000000, 17 } } },
    { { { 0x80000000, 0x80000021 }, { 0x80001000, 0x80001010 } }, { { 0x80000000, 13 } } },
    { { { 0x80001000, 0x80004000 }, { 0x80010000, 0x80011000 } },
      { { 0x80001000, 12 }, { 0x80002000, 13 }, { 0x80010000, 12 } } },
    { { { 0xfffff000, qb_uint64_t(1) << 32 } }, { { 0xfffff000, 12 } } },
  };
  for (Case const &c : cases)
    {
      mapped.clear();
      Vum::Module_runs r(record, nullptr);
      for (auto [s, e] : c.mods)
        r.add(s, e);
      r.finish();
      EXPECT_EQ(mapped, c.want);
    }
}

TEST(Vum_boot_fs, ModuleNames)
{
  struct Case { char const *cmd, *path, *name; bool rw; };
  Case const cases[] = {
    { "rom/tesk", "rom/tesk", "tesk", false },
    { "rom/hello.lua :rw", "rom/hello.lua", "hello.lua", true },
    { "a\\ b/prog x", "a\\ b/prog", "prog", false },
    { "plain ':rw'", "plain", "plain", true },
    { "rom/x :rwx", "rom/x", "x", false },
  };
  for (Case const &c : cases)
    {
      Vum::Module_name m = Vum::module_name(c.cmd);
      EXPECT_EQ(std::string(m.path.s, m.path.len), c.path);
      EXPECT_EQ(std::string(m.name.s, m.name.len), c.name);
      EXPECT_EQ(m.rw, c.rw) << c.cmd;
    }
}

TEST_F(Vum_test, ListingsGrowToFitAndHoldNoStaleBytes)
{
  Vum::Listing l;
  for (char const *n : { "tesk", "tavo", "hello" })
    l.add(Vum::Text{ n, std::string(n).size() });
  EXPECT_EQ(std::string(l.text(), l.length()), "4:tesk\n4:tavo\n5:hello\n");
  EXPECT_EQ(l.capacity(), 4096u);
  EXPECT_EQ(std::string(l.text() + l.length(), 8), std::string(8, '\0'));
  std::string longname(250, 'n');
  for (int i = 0; i < 20; ++i)
    l.add(Vum::Text{ longname.data(), longname.size() });
  EXPECT_EQ(l.capacity(), 8192u);
  EXPECT_EQ(std::string(l.text(), 22), "4:tesk\n4:tavo\n5:hello\n") << "the old lines moved along";
}

namespace {
struct Boot_fs : Vum_test
{
  Vum::Q_alloc *heap = nullptr;
  Vum::Name_space *root = nullptr;
  unsigned char *mods = nullptr;
  std::uint32_t counts[16] = {};

  void SetUp() override
  {
    Vum_test::SetUp();
    heap = new Vum::Q_alloc(nullptr, 0);
    root = new (*heap) Vum::Name_space();
    mods = static_cast<unsigned char *>(std::aligned_alloc(4096, 0x10000));
    std::memset(mods, 0xaa, 0x10000);      // stale bytes everywhere
    // The page array counts the module memory in this test.
    Vum::Pages::base_addr = addr(0);
    Vum::Pages::max_addr = addr(0x10000);
    Vum::Pages::array = counts;
  }
  void TearDown() override
  {
    std::vector<Vum::Server_object *> objs;
    auto collect = [&](Vum::Name_space *ns) {
      ns->for_each_entry([&](Vum::Entry *e) { objs.push_back(e->object()); });
    };
    root->for_each_entry([&](Vum::Entry *e) { collect(e->object()->as_name_space()); objs.push_back(e->object()); });
    delete root;
    for (auto *o : objs)
      delete o;
    // A module whose name was taken stays registered for good, so its dataspace is
    // left on the heap, which goes with the arena.
    delete heap;
    std::free(mods);
    Vum_test::TearDown();
  }
  qb_addr_t addr(unsigned offs) const { return qb_addr_t(uintptr_t(mods)) + offs; }
};
}

TEST_F(Boot_fs, ModulesBecomeFiles)
{
  char const *cmd[] = { "rom/a", "rom/b", "rom/c :rw", "rom/kernel", "other/a" };
  Qb::Boot_module m[5] = {
    { 4, addr(0), addr(0x1234), qb_addr_t(uintptr_t(cmd[0])) },
    { 4, addr(0x3100), addr(0x3200), qb_addr_t(uintptr_t(cmd[1])) },     // not page-aligned
    { 4, addr(0x4000), addr(0x4010), qb_addr_t(uintptr_t(cmd[2])) },
    { 1, addr(0x6000), addr(0x7000), qb_addr_t(uintptr_t(cmd[3])) },     // the kernel: no file
    { 4, addr(0x8000), addr(0x8100), qb_addr_t(uintptr_t(cmd[4])) },     // the same name again
  };
  Qb::Boot_info bi{ 0, 0, qb_addr_t(uintptr_t(m)), 5 };
  Vum::init_boot_fs(&bi, *root, *heap);

  std::string const out = Vum_output::out;
  EXPECT_NE(out.find("VUM: rom name space cap -> [C:"), std::string::npos);
  char line[128];
  std::snprintf(line, sizeof(line), "  ROMFS: [%lx-%lx] [C:", (unsigned long)addr(0), (unsigned long)addr(0x1234));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  std::snprintf(line, sizeof(line), "   RWFS: [%lx-%lx] [C:", (unsigned long)addr(0x4000), (unsigned long)addr(0x4010));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("VUM: boot module 'rom/b' is not page-aligned: left out\n"), std::string::npos);
  EXPECT_EQ(out.find("rom/kernel"), std::string::npos);

  Vum::Name_space *rom = root->find(Vum::Text{ "rom", 3 })->object()->as_name_space();
  Vum::Name_space *rw = root->find(Vum::Text{ "rwfs", 4 })->object()->as_name_space();
  EXPECT_EQ(rom->find(Vum::Text{ "b", 1 }), nullptr);
  ASSERT_NE(rw->find(Vum::Text{ "c", 1 }), nullptr);
  EXPECT_EQ(rw->find(Vum::Text{ "c", 1 })->flags() & 0xf, 5u);
  auto *dir = rom->find(Vum::Text{ ".dirinfo", 8 })->object()->as_dataspace();
  char *p;
  qb_umword_t l;
  ASSERT_EQ(dir->copy_address(0, 4, &p, &l), 0);
  EXPECT_EQ(std::string(p, dir->size()), "1:a\n") << "the second 'a' is not entered again";
  EXPECT_EQ(mods[0x1233], 0xaa);
  EXPECT_EQ(mods[0x1234], 0) << "the rest of a module's last page is cleared";
  EXPECT_EQ(mods[0x1fff], 0);
  EXPECT_EQ(counts[0], 1u) << "rom pages are counted";
  EXPECT_EQ(counts[4], 0u) << "rwfs pages are not";
}
