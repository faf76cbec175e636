#pragma once
// Maps over a node pool whose pages are real host memory (the 32-bit host build makes
// their addresses fit a word, as on the board).
#include <cstdlib>
#include <string>
#include "fake_kernel.h"
#include "mem_man.h"

struct Arena
{
  explicit Arena(unsigned pages) : size(pages * 4096u), mem(std::aligned_alloc(4096, size)) {}
  ~Arena() { std::free(mem); }
  Kalvo::Mword addr() const { return Kalvo::Mword(reinterpret_cast<uintptr_t>(mem)); }
  Kalvo::Mword end() const { return addr() + size - 1; }

  unsigned size;
  void *mem;
};

struct Map_fixture
{
  explicit Map_fixture(unsigned seed_pages = 8) : seed(seed_pages)
  {
    Fake_kernel::reset();
    if (seed_pages)
      pool.add_chunk(seed.addr(), seed.size);
    pool.set_morecore(&ram);
  }

  static std::string dump(Kalvo::Mem_man const &m)
  {
    Capture c;
    Qb::Basic_ostream s(&c);
    m.dump(s);
    return c.text;
  }

  static Kalvo::Region reg(Kalvo::Mword s, Kalvo::Mword e, Kalvo::Mword owner, Kalvo::Mword rights = 7)
  { return Kalvo::Region::make(s, e, owner, rights); }

  Arena seed;
  Capture log;
  Qb::Basic_ostream out{ &log };
  Kalvo::Node_pool pool{ &out };
  Kalvo::Mem_man ram{ &pool, &out };
  Kalvo::Mem_man io{ &pool, &out };
};
