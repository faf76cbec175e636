#pragma once
// The entries of a task's translation tables: long descriptors of the second
// stage, as the hardware reads them when the kernel (in hyp mode) runs a task.
// Everything here is a fixed function of its inputs, so that the encodings can be
// checked bit by bit without any table memory.
//
//   level 1: 4 entries of 1 GiB (address bits 30-31)
//   level 2: 512 entries of 2 MiB (bits 21-29)
//   level 3: 512 pages of 4 KiB (bits 12-20)
#include "platform/types.h"

// What a mapping allows and how its memory behaves, passed by value.
struct Page_attribs
{
  enum : uint8_t
  {
    // rights
    X = 0x1, W = 0x2, R = 0x4, U = 0x8,
    Rwx = R | W | X,
    // memory types
    Uncached = 0x00,   // strongly ordered
    Cached = 0x20,     // normal, write-back
    Buffered = 0x40,   // normal, non-cacheable
  };

  uint8_t rights = 0;
  uint8_t type = 0;
  uint8_t kern = 0;      // non-zero: change an existing entry by break-before-make
  uint8_t spare = 0;

  constexpr Page_attribs() = default;
  constexpr Page_attribs(uint8_t r, uint8_t t, uint8_t k = 0) : rights(r), type(t), kern(k) {}

  friend constexpr bool operator==(Page_attribs a, Page_attribs b)
  { return a.rights == b.rights && a.type == b.type && a.kern == b.kern; }
};

static_assert(sizeof(Page_attribs) == 4, "passed in one register");

namespace Ptab {

typedef uint64_t Desc;

enum : unsigned { Levels = 3, First_level = 1, Last_level = 3, L1_entries = 4, Entries = 512 };

enum : Desc
{
  Valid = 0x1,
  Type_mask = 0x3,
  Table = 0x3,             // levels 1 and 2
  Block = 0x1,             // levels 1 and 2
  Page = 0x3,              // level 3
  Mem_attr_shift = 2,
  Mem_attr_mask = Desc(0xf) << Mem_attr_shift,
  S2ap_r = 0x40,
  S2ap_w = 0x80,
  Inner_shareable = 0x300,
  Access_flag = 0x400,
  Xn = Desc(1) << 54,      // bit 22 of the high word
  Table_addr_mask = 0xfffff000,
};

// MemAttr of the second stage for each memory type.
enum : unsigned { Mem_attr_wb = 0xf, Mem_attr_nc = 0x5, Mem_attr_so = 0x0 };

// Granule of a level in log2 bytes: 30, 21, 12.
constexpr unsigned order(unsigned level) { return 39 - 9 * level; }

// The level whose entries map 2^order bytes, 0 when none does (order below 12).
constexpr unsigned level_for_order(unsigned order)
{ return order >= 30 ? 1 : order >= 21 ? 2 : order >= 12 ? 3 : 0; }

// Index of a 4 KiB page number at a level.
constexpr unsigned index(Mword page, unsigned level)
{
  return level == 1 ? (page >> 18) & 0x3 : level == 2 ? (page >> 9) & 0x1ff : page & 0x1ff;
}

// Mask of the output address of a block or page entry at a level.
constexpr Desc frame_mask(unsigned level)
{ return ~((Desc(1) << order(level)) - 1) & 0xffffffffull; }

constexpr bool is_valid(Desc d) { return d & Valid; }
constexpr bool is_table(Desc d, unsigned level) { return level < Last_level && (d & Type_mask) == Table; }
// A block (levels 1, 2) or a page (level 3): a mapping that ends the walk.
constexpr bool is_leaf(Desc d, unsigned level)
{ return level < Last_level ? (d & Type_mask) == Block : (d & Type_mask) == Page; }

constexpr Desc table_desc(Mword table_phys) { return Desc(table_phys & Table_addr_mask) | Table; }
constexpr Mword table_phys(Desc d) { return Mword(d & Table_addr_mask); }

constexpr unsigned mem_attr(uint8_t type)
{ return type == Page_attribs::Uncached ? Mem_attr_so : type == Page_attribs::Buffered ? Mem_attr_nc : Mem_attr_wb; }

// The low-word bits that go with the output address: shareability, memory type,
// S2AP. R or X gives read access (an executable page is readable), W write access.
constexpr Desc attr_bits(Page_attribs a)
{
  return Inner_shareable | (Desc(mem_attr(a.type)) << Mem_attr_shift)
         | (a.rights & (Page_attribs::R | Page_attribs::X) ? Desc(S2ap_r) : 0)
         | (a.rights & Page_attribs::W ? Desc(S2ap_w) : 0);
}

// A block (levels 1, 2) or page (level 3) entry for a frame.
constexpr Desc leaf_desc(Mword phys, unsigned level, Page_attribs a)
{
  return (Desc(phys) & frame_mask(level)) | Access_flag | (level == Last_level ? Page : Block)
         | attr_bits(a) | (a.rights & Page_attribs::X ? Desc(0) : Desc(Xn));
}

constexpr Mword frame(Desc d, unsigned level) { return Mword(d & frame_mask(level)); }

// Rights of an entry as a lookup reports them: U always.
constexpr uint8_t rights(Desc d)
{
  return Page_attribs::U | (d & S2ap_r ? Page_attribs::R : 0) | (d & S2ap_w ? Page_attribs::W : 0)
         | (d & Xn ? 0 : Page_attribs::X);
}

constexpr uint8_t mem_type(Desc d)
{
  unsigned m = unsigned((d & Mem_attr_mask) >> Mem_attr_shift);
  return m == Mem_attr_so ? Page_attribs::Uncached : m == Mem_attr_nc ? Page_attribs::Buffered
                                                                     : Page_attribs::Cached;
}

constexpr Page_attribs attribs(Desc d) { return Page_attribs(rights(d), mem_type(d)); }

// The entry after revoking rights (with R, nothing is left: 0).
constexpr Desc revoke(Desc d, uint8_t r)
{
  return r & Page_attribs::R ? 0
         : (d & ~(r & Page_attribs::W ? Desc(S2ap_w) : Desc(0))) | (r & Page_attribs::X ? Desc(Xn) : Desc(0));
}

} // namespace Ptab
