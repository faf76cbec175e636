#pragma once
// Builds ELF32 ARM executables in memory for the loader's tests.
#include <stdint.h>
#include <cstring>
#include <vector>

namespace Test_elf {

struct Phdr
{
  uint32_t type;
  uint32_t paddr;
  uint32_t memsz;
  std::vector<uint8_t> data;  // the file bytes (filesz = data.size())
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

enum : size_t { Ehdr_size = 52, Phdr_size = 32 };

// Header, program headers, then each header's bytes at a 16-byte aligned offset.
inline std::vector<uint8_t> build(uint32_t entry, std::vector<Phdr> const &phdrs)
{
  size_t pos = Ehdr_size + Phdr_size * phdrs.size();
  std::vector<size_t> offsets;
  for (auto const &p : phdrs)
    {
      pos = (pos + 15) & ~size_t(15);
      offsets.push_back(p.data.empty() ? 0 : pos);
      pos += p.data.size();
    }
  std::vector<uint8_t> f(pos);
  uint8_t const ident[] = { 0x7f, 'E', 'L', 'F', 1, 1, 1 };
  std::memcpy(f.data(), ident, sizeof(ident));
  put16(f, 16, 2);            // executable
  put16(f, 18, 40);           // ARM
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, Ehdr_size);
  put16(f, 40, Ehdr_size);
  put16(f, 42, Phdr_size);
  put16(f, 44, uint16_t(phdrs.size()));
  for (size_t i = 0; i < phdrs.size(); ++i)
    {
      size_t const h = Ehdr_size + i * Phdr_size;
      Phdr const &p = phdrs[i];
      put32(f, h + 0, p.type);
      put32(f, h + 4, uint32_t(offsets[i]));
      put32(f, h + 8, p.paddr);
      put32(f, h + 12, p.paddr);
      put32(f, h + 16, uint32_t(p.data.size()));
      put32(f, h + 20, p.memsz);
      put32(f, h + 28, 0x1000);
      if (!p.data.empty())
        std::memcpy(&f[offsets[i]], p.data.data(), p.data.size());
    }
  return f;
}

inline std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = uint8_t(first + i);
  return v;
}

// A kernel as the real one is laid out: boot code, the info page and the options
// block (with their own program headers), data with a zero-initialised part.
inline std::vector<uint8_t> kernel()
{
  std::vector<uint8_t> kip(0x1000);
  put32(kip, 0x00, 0x4be66251);
  put32(kip, 0x04, 0x87034444);
  put32(kip, 0x54, 0x190);
  put32(kip, 0x58, 64);
  std::vector<uint8_t> opts(192);
  std::memcpy(opts.data(), "CKbQ", 4);
  put32(opts, 4, 4);
  return build(0x80001000, {
    { 1, 0x80001000, 0x100, bytes(0x100, 1) },
    { 1, 0x80002000, 0x1000, kip },
    { 0x10, 0x80002000, 0x1000, {} },
    { 1, 0x80003000, 0xc0, opts },
    { 0x11, 0x80003000, 0xc0, {} },
    { 1, 0x80005000, 0x3000, bytes(0x40, 7) },
  });
}

} // namespace Test_elf
