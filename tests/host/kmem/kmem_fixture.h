#pragma once
// Host stand-ins for kernel memory: a kernel info page, boot page tables laid out as
// the start-up stub leaves them (one level-1 table of four entries over four
// level-2 tables), a host buffer as the heap window, and a console that keeps what
// the kernel prints. Table "physical" addresses are host addresses; RAM physical
// addresses are made up and reach the heap buffer through the region table.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "platform/console/console.h"
#include "platform/console/kout.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/region_table.h"
#include "qb/kip.h"

struct Host_tables
{
  alignas(4096) uint64_t l2[2048] = {};
  alignas(32) uint64_t l1[4] = {};
  std::vector<Address> flushed;
  std::vector<std::pair<Address, Address>> cleaned;

  Host_tables()
  {
    for (unsigned i = 0; i < 4; ++i)
      l1[i] = uint64_t(reinterpret_cast<Address>(&l2[512 * i])) | 3;
  }
};

// The hooks' state lives in one place so that plain function pointers reach it.
namespace Host_pt {
extern Host_tables *tables;
inline Address to_virt(Unsigned64 p) { return Address(p); }
inline Unsigned64 to_phys(Address v) { return v; }
inline void flush(Address va) { tables->flushed.push_back(va); }
inline void clean(Address s, Address e) { tables->cleaned.push_back({ s, e }); }
inline Kernel_page_table::Hooks hooks(Kernel_page_table::Table_source src)
{ return Kernel_page_table::Hooks{ to_virt, to_phys, flush, clean, src }; }
}

// Level-3 tables on demand, up to a budget, for tests without the allocator.
// They must be 4 KiB aligned: descriptors keep address bits 39-12 only.
struct Table_pool
{
  struct alignas(4096) Table { uint64_t e[512]; };
  static std::vector<std::unique_ptr<Table>> tables;
  static int budget;
  static void reset(int b) { tables.clear(); budget = b; }
  static void *get()
  {
    if (budget-- <= 0)
      return nullptr;
    tables.push_back(std::make_unique<Table>());
    std::memset(tables.back().get(), 0, sizeof(Table));
    return tables.back().get();
  }
};

struct Host_heap
{
  explicit Host_heap(Mword bytes)
  : size(bytes), mem(static_cast<unsigned char *>(std::aligned_alloc(Superpage_size, bytes)))
  {}
  ~Host_heap() { std::free(mem); }
  Address base() const { return reinterpret_cast<Address>(mem); }
  Address end() const { return base() + size; }
  Mword size;
  unsigned char *mem;
};

inline Qb::Mem_desc desc(Unsigned64 start, Unsigned64 end_incl, Mword type, bool virt = false)
{ return Qb::Mem_desc::make(Mword(start), Mword(end_incl), type, virt); }

// A kernel info page with the given descriptors in slots 0, 1, ...
inline std::unique_ptr<Qb::Kip> make_kip(std::vector<Qb::Mem_desc> const &d)
{
  auto k = std::make_unique<Qb::Kip>();
  std::memset(k.get(), 0, sizeof(Qb::Kip));
  for (size_t i = 0; i < d.size(); ++i)
    k->mem_descs[i] = d[i];
  return k;
}

// Everything global that kernel memory touches, reset per test.
struct Kmem_test : ::testing::Test
{
  Capture_console out;
  Host_tables tables;
  std::unique_ptr<Kernel_page_table> pt;

  void SetUp() override
  {
    Fake::reset();
    Kmem_alloc::reset_for_test();
    Kmem::regions() = Region_table();
    Host_pt::tables = &tables;
    pt = std::make_unique<Kernel_page_table>(tables.l1, Host_pt::hooks(Kmem::alloc_table_block));
    Kmem::set_kernel_page_table(pt.get());
    set_console_output(&out);
  }

  void TearDown() override
  {
    set_console_output(nullptr);
    Kmem::set_kernel_page_table(nullptr);
    Kmem_alloc::reset_for_test();
  }

  Kmem_alloc *build(Qb::Kip *kip, Host_heap &heap, Mword kmem_kib,
                    Unsigned64 image_start = 1, Unsigned64 image_end = 0)
  {
    Kmem_alloc::Setup s{ kip, kmem_kib, image_start, image_end, heap.base(), heap.end(), pt.get() };
    return Kmem_alloc::construct(s);
  }
};

// Runs f and answers the text of the kernel stop it caused ("" if none).
template<typename F>
std::string stop_text(F f)
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}
