// Guarded device registers are never read, whichever way the address is given;
// writes by the operator still reach them.
#include <gtest/gtest.h>
#include <vector>
#include "debugger/telv_memory.h"

namespace {

std::vector<unsigned char> frame(0x200000, 0x5a);
int windows;

Unsigned64 translate(Mword, Address va) { return va; }        // an identity mapping
Address direct(Unsigned64) { return 0; }
bool is_ram(Unsigned64) { return false; }
Address map_window(Unsigned64, bool) { ++windows; return reinterpret_cast<Address>(frame.data()); }
bool guarded(Unsigned64 pa) { return pa >= 0xa02000 && pa < 0xa03000; }

TEST(Telv_memory_guard, guarded_pages_read_as_unmapped)
{
  Telv::memory_hooks = { translate, direct, is_ram, map_window, nullptr, nullptr, guarded };
  windows = 0;
  Mword w = 0;
  EXPECT_EQ(Telv::peek_task(Telv_address::phys_addr(0xa0200c), &w, 4), -1);
  EXPECT_EQ(Telv::peek_task(Telv_address{ 0xa02000, Telv_address::Kernel }, &w, 4), -1);
  EXPECT_EQ(windows, 0);
  // A range running into the guarded page stops before it.
  unsigned char buf[8] = {};
  EXPECT_EQ(Telv::peek_task(Telv_address::phys_addr(0xa01ffc), buf, 8), -1);
  EXPECT_EQ(buf[0], 0x5a);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(Telv::peek_task(Telv_address::phys_addr(0xa03000), &w, 4), 0);
  Mword v = 1;
  EXPECT_EQ(Telv::poke_task(Telv_address::phys_addr(0xa02004), &v, 4), 0);
}

} // namespace
