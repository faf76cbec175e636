#include "vum_fixture.h"
#include <cstdlib>
#include <cstring>
#include "fake_kernel.h"

std::string Vum_output::out, Vum_output::err;

void Vum_output::reset()
{
  out.clear();
  err.clear();
  Vum::out_write = [](char const *s, unsigned long n) { out.append(s, n); };
  Vum::err_write = [](char const *s, unsigned long n) { err.append(s, n); };
}

[[noreturn]] void Vum::assert_fail(char const *expr, char const *, unsigned, char const *)
{
  throw Vum_assert{ expr };
}

[[noreturn]] void Vum::terminate(int code)
{
  throw Vum_exit{ code };
}

void Vum_test::SetUp()
{
  Fake_kernel::reset();
  Vum_output::reset();
  Vum::debug_level = 3;
  Vum::has_mapdb = true;
  _mem = std::aligned_alloc(1u << 20, Arena);
  std::memset(_mem, 0, Arena);
  // Whatever a previous test left in the stock is dropped with a fresh allocator.
  new (&Vum::Page_alloc::get()) Vum::Page_alloc();
  Vum::Page_alloc::get().free(arena(), Arena, true);
  Vum::Pages::base_addr = arena();
  Vum::Pages::max_addr = qb_uint64_t(arena()) + Arena;
  static std::uint32_t counts[Arena >> 12];
  std::memset(counts, 0, sizeof(counts));
  Vum::Pages::array = counts;
}

void Vum_test::TearDown()
{
  new (&Vum::Page_alloc::get()) Vum::Page_alloc();
  std::free(_mem);
}
