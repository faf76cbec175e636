#pragma once
// ARMv7 cache maintenance.
#include "platform/types.h"

namespace Cache {
void flush_dcache_all();    // clean and invalidate by set/way up to the level of coherence
void clean_dcache_all();    // the same, clean only
Mword dcache_line_size();   // smallest data-cache line in bytes
void clean_inv_range(Address start, Address end);
void clean_range(Address start, Address end);   // to the point of coherency, then a DSB
void inv_icache();                               // the whole instruction cache
void inv_range(Address start, Address end);

// The set/way operand for one line; way_shift is 0 for a one-way cache.
constexpr Mword set_way(unsigned level, Mword set, Mword way, unsigned line_shift,
                        unsigned way_shift)
{ return (level << 1) | (set << line_shift) | (way_shift < 32 ? way << way_shift : 0); }

// Leading-zero count of the highest way number; 0 when there is one way only.
constexpr unsigned way_shift(Mword highest_way)
{ return highest_way ? __builtin_clz(highest_way) : 0; }
}
