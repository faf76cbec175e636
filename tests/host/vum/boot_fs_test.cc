// The boot file system's pieces: module runs and their flexpages, module names and
// options, and listings that grow to fit.
#include <string>
#include <vector>
#include "boot_fs.h"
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
