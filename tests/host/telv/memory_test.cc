// The debugger's memory access over fake page tables: page splits, unmapped pages,
// the direct map, the window with its memory type, the code sync after writes and
// the names of spaces.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "debugger/telv_memory.h"

namespace {

// Physical memory: 4 MiB; the direct map shows the first 1 MiB, RAM ends at 3 MiB.
std::vector<unsigned char> phys(0x400000);
std::map<Address, Unsigned64> task_pages;     // virtual page -> physical page
struct Window_use { Unsigned64 frame; bool device; };
std::vector<Window_use> windows;
std::vector<std::pair<Address, size_t>> synced;
Mword const Task_space = 0x5000;

Unsigned64 translate(Mword space, Address va)
{
  if (space != Task_space)
    return Telv_memory_hooks::No_phys;
  auto p = task_pages.find(va & ~Address(0xfff));
  return p == task_pages.end() ? Telv_memory_hooks::No_phys : p->second + (va & 0xfff);
}
Address host(Unsigned64 pa) { return reinterpret_cast<Address>(phys.data() + pa); }
Address direct(Unsigned64 pa) { return pa < 0x100000 ? host(pa) : 0; }
bool is_ram(Unsigned64 pa) { return pa < 0x300000; }
Address map_window(Unsigned64 frame, bool device)
{
  windows.push_back({ frame, device });
  return frame < phys.size() ? host(frame) : 0;
}
void sync_code(Address va, size_t len) { synced.push_back({ va, len }); }
bool task_id(Mword space, Mword *id) { *id = 0x2a; return space == Task_space; }

class Telv_memory : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Telv::memory_hooks = { translate, direct, is_ram, map_window, sync_code, task_id };
    task_pages = { { 0x10000, 0x3000 }, { 0x11000, 0x200000 } };   // direct, then window
    windows.clear();
    synced.clear();
    for (size_t i = 0; i < phys.size(); ++i)
      phys[i] = (unsigned char)(i * 7 + (i >> 12));
  }
};

TEST_F(Telv_memory, reads_across_a_page_boundary_through_direct_map_and_window)
{
  unsigned char buf[8];
  ASSERT_EQ(Telv::peek_task(Telv_address::task_addr(reinterpret_cast<void *>(Task_space), 0x10ffc),
                            buf, sizeof(buf)), 0);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(buf[i], phys[0x3ffc + i]) << i;
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(buf[4 + i], phys[0x200000 + i]) << i;
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].frame, 0x200000u);
  EXPECT_FALSE(windows[0].device) << "RAM is mapped as normal memory";
}

TEST_F(Telv_memory, stops_at_an_unmapped_page_with_the_bytes_before_it_done)
{
  unsigned char buf[8] = {};
  EXPECT_EQ(Telv::peek_task({ 0x11ffe, Task_space }, buf, sizeof(buf)), -1);
  EXPECT_EQ(buf[0], phys[0x200ffe]);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(Telv::peek_task({ 0x10000, Telv_address::Kernel }, buf, 4), -1);
}

TEST_F(Telv_memory, physical_addresses_outside_ram_go_through_the_window_as_device_memory)
{
  Mword w;
  ASSERT_EQ(Telv::peek_task(Telv_address::phys_addr(0x300010), &w, sizeof(w)), 0);
  EXPECT_EQ(w, *reinterpret_cast<Mword *>(phys.data() + 0x300010)) << "offset inside the 2 MiB frame";
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].frame, 0x200000u);
  EXPECT_TRUE(windows[0].device);
  EXPECT_EQ(Telv::peek_task(Telv_address::phys_addr(0x600000), &w, sizeof(w)), -1)
    << "no window there";
}

TEST_F(Telv_memory, writes_land_in_every_page_and_sync_each_range)
{
  unsigned char const data[6] = { 1, 2, 3, 4, 5, 6 };
  ASSERT_EQ(Telv::poke_task({ 0x10ffd, Task_space }, data, sizeof(data)), 0);
  EXPECT_EQ(phys[0x3ffd], 1);
  EXPECT_EQ(phys[0x3fff], 3);
  EXPECT_EQ(phys[0x200000], 4);
  EXPECT_EQ(phys[0x200002], 6);
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0], std::make_pair(host(0x3ffd), size_t(3)));
  EXPECT_EQ(synced[1], std::make_pair(host(0x200000), size_t(3)));
}

TEST_F(Telv_memory, names_its_spaces)
{
  struct Case { Mword space; char const *name; };
  Case const cases[] = { { Telv_address::Kernel, "kernel" }, { Telv_address::Physical, "physical" },
                         { Task_space, "task D:2a" }, { 0x7000, "task 7000" } };
  for (Case const &c : cases)
    {
      char buf[24];
      Telv::space_name(c.space, 0, buf, sizeof(buf));
      EXPECT_STREQ(buf, c.name);
    }
  char small[6];
  Telv::space_name(Task_space, 0, small, sizeof(small));
  EXPECT_STREQ(small, "task ");
}

} // namespace
