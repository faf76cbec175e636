#pragma once
// What the loader needs of an ELF32 ARM executable: its loadable segments at their
// physical addresses, its entry, and the two program headers of the system's own
// types that point at the kernel info page and the options block.
#include <stdint.h>
#include "text_buf.h"

namespace Boot {

struct Segment
{
  uint32_t paddr;
  uint32_t memsz;
  uint32_t filesz;            // <= memsz; the rest is zero-filled
  uint32_t offset;            // of the file bytes in the ELF file
  uint32_t vaddr;             // where the program sees it (its entry is one)

  uint64_t end() const { return uint64_t(paddr) + memsz; }
};

struct Elf_image
{
  enum : uint32_t { Pt_load = 1, Pt_kip = 0x10, Pt_koptions = 0x11 };
  enum { Max_segments = 16 };

  uint32_t entry = 0;
  Segment segs[Max_segments] = {};
  unsigned num_segs = 0;      // loadable segments with a memory size
  bool has_kip = false;
  uint32_t kip_paddr = 0;
  bool has_options = false;
  uint32_t options_paddr = 0;

  // The lowest start and highest end of the loaded segments (num_segs > 0).
  uint32_t low() const;
  uint64_t high() const;
  // Does a loaded segment hold [vaddr, vaddr + size) at its virtual address?
  bool holds_virtual(uint32_t vaddr, uint32_t size) const;
};

// Checks the file and fills img; false with a message in err when the file cannot be
// loaded as it is: no ELF32 little-endian ARM executable, program headers or segment
// bytes outside the file, a file part larger than the memory part, a segment that
// wraps past 4 GiB.
bool parse_elf(uint8_t const *file, uint32_t size, Elf_image &img, Text_buf &err);

} // namespace Boot
