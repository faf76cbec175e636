#pragma once
// Small ARM ELF programs built in memory for the loader's tests: segments at the
// offsets their addresses need, optional records, the header table where asked.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include "loader/elf.h"
#include "qb/start_records.h"

namespace Prog_elf {

using Ldr::Elf32_phdr;

struct Seg
{
  uint32_t type;
  uint32_t flags;
  uint32_t paddr;
  uint32_t memsz;
  std::vector<uint8_t> data;
  uint32_t align = 0x1000;
  bool at_file_start = false;     // offset 0: the segment covers the file's headers
};

struct Elf_spec
{
  uint16_t type = 2;
  uint32_t entry = 0x10100;
  std::vector<Seg> segs;
  bool table_past_first_page = false;
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

enum : uint32_t { Phoff = 52, Aux_at = 0x5000 };
// Byte offset of word `field` of program header i (in a file with the table at 52).
inline size_t ph_field(unsigned i, unsigned field) { return Phoff + 32 * i + 4 * field; }

// Header, program headers, then each segment's bytes at an offset that matches its
// address within the page.
inline std::vector<uint8_t> build(Elf_spec const &s)
{
  uint32_t const table = 32 * uint32_t(s.segs.size());
  size_t pos = s.table_past_first_page ? 52 : Phoff + table;
  std::vector<uint32_t> offs;
  size_t end = 0;
  for (auto const &g : s.segs)
    {
      if (g.at_file_start || g.data.empty())
        {
          offs.push_back(g.type == Elf32_phdr::Pt_phdr ? uint32_t(Phoff) : 0u);
          end = std::max(end, g.at_file_start ? g.data.size() : 0);
          continue;
        }
      while (pos % 0x1000 != g.paddr % 0x1000)
        ++pos;
      offs.push_back(uint32_t(pos));
      pos += g.data.size();
    }
  uint32_t phoff = Phoff;
  if (s.table_past_first_page)
    {
      pos = (pos + 3) & ~size_t(3);
      if (pos < 0x1100)
        pos = 0x1100;
      phoff = uint32_t(pos);
      pos += table;
    }
  std::vector<uint8_t> f(std::max(pos, end));
  uint8_t const ident[] = { 0x7f, 'E', 'L', 'F', 1, 1, 1 };
  std::memcpy(f.data(), ident, sizeof(ident));
  put16(f, 16, s.type);
  put16(f, 18, 40);
  put32(f, 20, 1);
  put32(f, 24, s.entry);
  put32(f, 28, phoff);
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, uint16_t(s.segs.size()));
  for (size_t i = 0; i < s.segs.size(); ++i)
    {
      Seg const &g = s.segs[i];
      size_t const h = phoff + 32 * i;
      uint32_t const w[8] = { g.type, offs[i], g.paddr, g.paddr, uint32_t(g.data.size()),
                              g.memsz, g.flags, g.align };
      std::memcpy(&f[h], w, sizeof(w));
      if (!g.data.empty() && !g.at_file_start)
        std::memcpy(&f[offs[i]], g.data.data(), g.data.size());
    }
  return f;
}

inline std::vector<uint8_t> words(std::vector<uint32_t> const &w)
{
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

inline std::vector<uint8_t> fill(size_t n) { return std::vector<uint8_t>(n, 0xa5); }

enum : uint32_t { R = Elf32_phdr::Pf_r, W = Elf32_phdr::Pf_w, X = Elf32_phdr::Pf_x };

// A program as the system links one: headers, text, data with bss, its records.
inline Elf_spec program()
{
  Elf_spec s;
  s.segs = {
    { Elf32_phdr::Pt_phdr, R, 0x10034, 3 * 32, {} },
    { Elf32_phdr::Pt_load, R | X, 0x10100, 0x2f00, fill(0x2f00) },
    { Elf32_phdr::Pt_load, R | W, 0x13080, 0x3000, fill(0x1234) },
    { QB_AUX, R, 0x16000, 12, words({ 4, 12, 0xaffff000 }) },
  };
  return s;
}

} // namespace Prog_elf
