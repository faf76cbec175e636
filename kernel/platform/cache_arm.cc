#include "platform/cache.h"
#include "platform/proc.h"

namespace {

inline Mword clidr() { Mword v; asm volatile("mrc p15, 1, %0, c0, c0, 1" : "=r"(v)); return v; }
inline Mword ctr() { Mword v; asm volatile("mrc p15, 0, %0, c0, c0, 1" : "=r"(v)); return v; }

Mword select_level(unsigned level)
{
  Proc::Status s = Proc::cli_save();
  Mword ccsidr;
  asm volatile("mcr p15, 2, %1, c0, c0, 0\n\tisb\n\tmrc p15, 1, %0, c0, c0, 0"
               : "=r"(ccsidr) : "r"(level << 1));
  Proc::sti_restore(s);
  return ccsidr;
}

template<bool Invalidate>
void whole_dcache()
{
  asm volatile("dsb; dmb" ::: "memory");
  Mword c = clidr();
  unsigned loc = (c >> 24) & 7;
  for (unsigned level = 0; level < loc; ++level)
    {
      if (!(((c >> (3 * level)) & 7) & 6))
        continue;                       // no data or unified cache at this level
      Mword ccsidr = select_level(level);
      Mword ways = (ccsidr >> 3) & 0x3ff;
      Mword sets = (ccsidr >> 13) & 0x7fff;
      unsigned line_shift = (ccsidr & 7) + 4;
      unsigned wshift = Cache::way_shift(ways);
      for (Mword set = 0; set <= sets; ++set)
        for (Mword way = 0; way <= ways; ++way)
          {
            Mword op = Cache::set_way(level, set, way, line_shift, wshift);
            if (Invalidate)
              asm volatile("mcr p15, 0, %0, c7, c14, 2" : : "r"(op) : "memory");  // DCCISW
            else
              asm volatile("mcr p15, 0, %0, c7, c10, 2" : : "r"(op) : "memory");  // DCCSW
          }
    }
  asm volatile("mcr p15, 0, %0, c7, c5, 0\n\tdsb\n\tisb" : : "r"(0) : "memory");   // ICIALLU
}

template<int Op>
void range_op(Address start, Address end)
{
  Mword line = Cache::dcache_line_size();
  asm volatile("dsb" ::: "memory");
  for (Address a = start & ~(line - 1); a < end; a += line)
    {
      if (Op == 0)
        asm volatile("mcr p15, 0, %0, c7, c14, 1" : : "r"(a) : "memory");  // DCCIMVAC
      else if (Op == 1)
        asm volatile("mcr p15, 0, %0, c7, c6, 1" : : "r"(a) : "memory");   // DCIMVAC
      else
        asm volatile("mcr p15, 0, %0, c7, c10, 1" : : "r"(a) : "memory");  // DCCMVAC
    }
  if (Op == 2)
    {
      asm volatile("dsb" ::: "memory");
      return;
    }
  asm volatile("mcr p15, 0, %0, c7, c5, 0\n\tdsb" : : "r"(0) : "memory");
}

} // namespace

namespace Cache {
void flush_dcache_all() { whole_dcache<true>(); }
void clean_dcache_all() { whole_dcache<false>(); }
Mword dcache_line_size() { return 4u << ((ctr() >> 16) & 0xf); }
void clean_inv_range(Address start, Address end) { range_op<0>(start, end); }
void inv_range(Address start, Address end) { range_op<1>(start, end); }
void clean_range(Address start, Address end) { range_op<2>(start, end); }
void inv_icache() { asm volatile("mcr p15, 0, %0, c7, c5, 0\n\tdsb\n\tisb" : : "r"(0) : "memory"); }
}
