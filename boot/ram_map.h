#pragma once
// The RAM the board has: from the previous stage's ATAG list, or a fixed default.
#include <stdint.h>

namespace Boot {

struct Range
{
  uint64_t start;
  uint64_t end;               // exclusive; 64 bits so that RAM up to 4 GiB does not wrap

  bool contains(uint64_t s, uint64_t e) const { return start <= s && s <= e && e <= end; }
  bool overlaps(Range const &o) const { return start < o.end && o.start < end; }
};

struct Ram_map
{
  enum { Max_ranges = 8 };
  enum : uint32_t { Default_start = 0x80000000, Default_size = 512u << 20 };

  Range ranges[Max_ranges] = {};
  unsigned count = 0;

  // Keeps the ranges sorted by address and merges touching ones.
  void add(uint64_t start, uint64_t size);
  // The range that holds all of [s, e), or none.
  Range const *holding(uint64_t s, uint64_t e) const;
  void set_default();
};

enum : uint32_t { Atag_none = 0, Atag_core = 0x54410001, Atag_mem = 0x54410002 };

// Fills ram from the memory tags of an ATAG list of at most max_words words. False when
// the words are no ATAG list (no core tag first, or a tag running past max_words).
bool ram_from_atags(uint32_t const *list, uint32_t max_words, Ram_map &ram);

} // namespace Boot
