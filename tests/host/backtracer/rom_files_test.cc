// The service's files over fake name spaces and a fake region map: every view the
// image cache drops gives the file's dataspace slot back, also the view of a file it
// refuses, which it opens again on every lookup.
#include "elf_image_cache.h"
#include "rom_files.h"

#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include "fake_servers.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"

namespace {

struct Rom_files_test : testing::Test
{
  enum : qb_cap_sel_t { Rom = 0x40000000, Crash = 0x41000000, Truncated = 0x42000000 };
  enum : qb_umword_t { Attach = 0, Detach = 1 };

  Fake_servers srv;
  // The dataspace selector each attached view was made with, by page (the fake maps a
  // dataspace where its bytes lie; a detach names the page).
  std::map<qb_umword_t, qb_umword_t> views;

  void SetUp() override
  {
    std::ifstream f(BT_FIXTURE, std::ios::binary);
    std::string const image((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GT(image.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr const *eh = reinterpret_cast<Elf32_Ehdr const *>(image.data());
    Fake_servers::Obj &rom = srv.add(Rom, TAVO_PROTO_NAMESPACE, "rom");
    rom.names["crash"] = Crash;
    rom.names["truncated"] = Truncated;
    srv.add(Crash, TAVO_PROTO_DATASPACE).data = image;
    // Cut inside the section table.
    srv.add(Truncated, TAVO_PROTO_DATASPACE).data = image.substr(0, eh->e_shoff + 20);

    // The region map answers a detach with the selector the view was attached with.
    auto served = Fake_kernel::answer;
    Fake_kernel::answer = [this, served](Fake_kernel::Call const &c, qb_utcb_t *u) {
      qb_msg_tag_t const t = served(c, u);
      if ((c.sel & QB_CAP_MASK) != Fake_servers::Rm)
        return t;
      if (c.mr.at(0) == Attach)
        views[u->mr[0] & ~0xfffu] = c.mr.at(7);
      else if (c.mr.at(0) == Detach)
        {
          auto it = views.find(c.mr.at(1));
          u->mr[2] = it == views.end() ? QB_INVALID_CAP : it->second;
          if (it != views.end())
            views.erase(it);
        }
      return t;
    };
  }

  static unsigned slots_in_use()
  {
    Tavo::Util::Counting_cap_alloc &caps = Tavo::Util::cap_alloc();
    unsigned n = 0;
    for (long i = 0; i < caps.size(); ++i)
      n += caps.count_of(qb_cap_sel_t(caps.base() + i) << QB_CAP_SHIFT) != 0;
    return n;
  }
};

TEST_F(Rom_files_test, DroppedViewsGiveTheirDataspaceSlotsBack)
{
  unsigned const before = slots_in_use();
  Bt::Rom_files files;
  {
    Bt::Elf_image_cache cache(files, "rom/");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(cache.lookup("rom/truncated"), nullptr);
    EXPECT_TRUE(views.empty()) << "a refused file stays attached";
    EXPECT_EQ(slots_in_use(), before) << "a refused file keeps its slot";

    ASSERT_NE(cache.lookup("rom/crash"), nullptr);
    EXPECT_EQ(views.size(), 1u);
    EXPECT_EQ(slots_in_use(), before + 1);
  }
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(slots_in_use(), before) << "an image dropped with the cache keeps its slot";
}

}  // namespace
