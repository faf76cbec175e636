#include "platform/kip/kip.h"
#include "platform/kip/kip_clock.h"
#include "platform/libc/kstring.h"

extern "C" char const kip_clock_routine[], kip_clock_routine_end[];

namespace {

inline Mword min_dline() { Mword ctr; asm("mrc p15, 0, %0, c0, c0, 1" : "=r"(ctr)); return 4u << ((ctr >> 16) & 0xf); }
inline Mword min_iline() { Mword ctr; asm("mrc p15, 0, %0, c0, c0, 1" : "=r"(ctr)); return 4u << (ctr & 0xf); }

// Data written as code: clean it to the point of unification, then drop stale
// instructions and branch predictions for the range.
void make_executable(Address start, Address end)
{
  for (Address a = start & ~(min_dline() - 1); a < end; a += min_dline())
    asm volatile("mcr p15, 0, %0, c7, c11, 1" : : "r"(a) : "memory");   // DCCMVAU
  asm volatile("dsb" ::: "memory");
  for (Address a = start & ~(min_iline() - 1); a < end; a += min_iline())
    {
      asm volatile("mcr p15, 0, %0, c7, c5, 1" : : "r"(a) : "memory");  // ICIMVAU
      asm volatile("mcr p15, 0, %0, c7, c5, 7" : : "r"(a) : "memory");  // BPIMVA
    }
  asm volatile("dsb\n\tisb" ::: "memory");
}

} // namespace

namespace Kip {

void init_clock(Clock_scaler us, Clock_scaler ns)
{
  Qb::Kip *k = kip();
  k->clock_us_mult = us.mult;
  k->clock_us_shift = us.shift;
  k->clock_ns_mult = ns.mult;
  k->clock_ns_shift = ns.shift;
  size_t n = kip_clock_routine_end - kip_clock_routine;
  memcpy(k->clock_us_code, kip_clock_routine, n);
  memcpy(k->clock_ns_code, kip_clock_routine, n);
  Address base = reinterpret_cast<Address>(k);
  make_executable(base + Qb::Kip::Clock_us_offset, base + 0xa00);
}

} // namespace Kip
