// The .eh_frame walk against the cross toolchain's readelf on an assembler fixture,
// on copies of its section that are cut short or garbled, and the check of the
// .eh_frame_hdr search table on crafted copies of the image.
#include "eh_frame.h"

#include "readelf_frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using Entry = Readelf_fde;

Bytes image() {
  std::ifstream f(BT_EH_FIXTURE, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

const Elf32_Shdr *section_header(const Bytes &img, const char *name) {
  auto *eh = reinterpret_cast<const Elf32_Ehdr *>(img.data());
  auto *sh = reinterpret_cast<const Elf32_Shdr *>(img.data() + eh->e_shoff);
  const char *names = reinterpret_cast<const char *>(img.data() + sh[eh->e_shstrndx].sh_offset);
  for (unsigned i = 0; i < eh->e_shnum; ++i)
    if (std::strcmp(names + sh[i].sh_name, name) == 0)
      return &sh[i];
  return nullptr;
}

struct Section {
  Bytes bytes;
  uint32_t base;  // link address of the first byte
};

Section eh_frame() {
  Bytes img = image();
  const Elf32_Shdr *sh = section_header(img, ".eh_frame");
  if (!sh)
    return {};
  return {Bytes(img.begin() + sh->sh_offset, img.begin() + sh->sh_offset + sh->sh_size), sh->sh_addr};
}

std::vector<Entry> readelf_entries() { return readelf_fdes(BT_EH_FIXTURE); }

bool find(const Bytes &frame, uint32_t base, uint32_t addr, bt_fde *fde) {
  return bt_find_eh_fde(frame.empty() ? nullptr : frame.data(), frame.size(), base, addr, fde) == 0;
}

void put32(Bytes &f, size_t off, uint32_t v) { std::memcpy(f.data() + off, &v, 4); }

TEST(EhFrame, FindsTheEntriesReadelfLists) {
  const Section s = eh_frame();
  const auto entries = readelf_entries();
  ASSERT_EQ(entries.size(), 2u) << "eh_leaf under \"zR\", eh_outer under \"zPLR\"";
  for (const Entry &e : entries) {
    for (uint32_t a : {e.start, e.end - 1}) {
      bt_fde fde{};
      ASSERT_TRUE(find(s.bytes, s.base, a, &fde)) << std::hex << a;
      EXPECT_EQ(fde.offset, e.offset) << std::hex << a;
      EXPECT_EQ(fde.start, e.start);
      EXPECT_EQ(fde.range, e.end - e.start);
    }
    // The addresses are relative to the fields: the section elsewhere, its code too.
    bt_fde fde{};
    ASSERT_TRUE(find(s.bytes, s.base + 0x1000, e.start + 0x1000, &fde));
    EXPECT_EQ(fde.offset, e.offset);
    EXPECT_FALSE(find(s.bytes, s.base + 0x1000, e.start, &fde) && fde.offset == e.offset);
  }
  bt_fde fde{};
  EXPECT_FALSE(find(s.bytes, s.base, entries.front().start - 1, &fde)) << "below the first function";
  EXPECT_FALSE(find(s.bytes, s.base, entries.back().end, &fde)) << "past the last function";
  EXPECT_FALSE(find({}, s.base, entries.front().start, &fde)) << "no section";
}

TEST(EhFrame, ABrokenEntryDescribesNothingAndNoReadLeavesTheSection) {
  const Section s = eh_frame();
  const auto e = readelf_entries();
  ASSERT_EQ(e.size(), 2u);
  // The section: the "zR" entry at 0, eh_leaf's description, the "zPLR" entry, then
  // eh_outer's description.
  const size_t leaf = e[0].offset, cie2 = leaf + 4 + s.bytes[leaf], outer = e[1].offset;
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(&s.bytes[9])), "zR");
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(&s.bytes[cie2 + 9])), "zPLR");
  const size_t zr_encoding = 16, zplr_aug_len = cie2 + 17, zplr_p_encoding = cie2 + 18;
  struct Case {
    const char *what;
    Bytes frame;
    bool leaf, outer;
  };
  auto spoil = [&](auto how) {
    Bytes f = s.bytes;
    how(f);
    return f;
  };
  auto cut = [&](size_t n) { return Bytes(s.bytes.begin(), s.bytes.begin() + n); };
  const Case cases[] = {
      {"as built", s.bytes, true, true},
      {"cut inside the last entry", cut(outer + 10), true, false},
      {"cut inside a length word", cut(cie2 + 2), true, false},
      {"a length past the end", spoil([&](Bytes &f) { put32(f, leaf, 0xfffffff0u); }), false, false},
      {"a zero length ends the table", spoil([&](Bytes &f) { put32(f, cie2, 0); }), true, false},
      {"a 64-bit entry", spoil([&](Bytes &f) { put32(f, cie2, 0xffffffffu); }), true, false},
      {"a CIE pointer before the section", spoil([&](Bytes &f) { put32(f, leaf + 4, uint32_t(leaf + 8)); }),
       false, true},
      {"a CIE pointer past the end", spoil([&](Bytes &f) { put32(f, leaf + 4, 0xffff0000u); }), false, true},
      {"a CIE pointer at a description", spoil([&](Bytes &f) { put32(f, outer + 4, uint32_t(outer + 4 - leaf)); }),
       true, false},
      {"a CIE of version 4", spoil([&](Bytes &f) { f[8] = 4; }), false, true},
      {"an unknown augmentation without its length", spoil([&](Bytes &f) { f[9] = 'e'; }), false, true},
      {"an address read through a pointer", spoil([&](Bytes &f) { f[zr_encoding] = 0x9b; }), false, true},
      {"an address relative to text", spoil([&](Bytes &f) { f[zr_encoding] = 0x2b; }), false, true},
      {"augmentation data past the CIE", spoil([&](Bytes &f) { f[zplr_aug_len] = 0x7f; }), true, false},
      {"a personality pointer past its data", spoil([&](Bytes &f) { f[zplr_p_encoding] = 0x04; }), true, false},
      {"a description's augmentation past its end", spoil([&](Bytes &f) { f[outer + 16] = 0x40; }), true, false},
  };
  for (const Case &c : cases) {
    // An exact-size copy, so that the sanitizers see a read past it.
    const Bytes frame(c.frame);
    bt_fde fde{};
    EXPECT_EQ(find(frame, s.base, e[0].start, &fde), c.leaf) << c.what << ", eh_leaf";
    EXPECT_EQ(find(frame, s.base, e[1].start, &fde), c.outer) << c.what << ", eh_outer";
    if (c.outer) {
      EXPECT_EQ(fde.offset, e[1].offset) << c.what;
    }
  }
}

Elf32_Phdr *phdr(Bytes &img, unsigned i) {
  auto *eh = reinterpret_cast<Elf32_Ehdr *>(img.data());
  return reinterpret_cast<Elf32_Phdr *>(img.data() + eh->e_phoff) + i;
}

// The fixture's program headers: its one loadable segment, then the search header.
constexpr unsigned Load = 0, Eh_hdr = 1;

TEST(EhFrameHdr, OnlyATableTheUnwinderReadsIsHandedToIt) {
  const Bytes good = image();
  {
    Bytes g = good;
    ASSERT_EQ(phdr(g, Load)->p_type, uint32_t(PT_LOAD));
    ASSERT_EQ(phdr(g, Eh_hdr)->p_type, uint32_t(PT_GNU_EH_FRAME));
    const unsigned char *h = g.data() + phdr(g, Eh_hdr)->p_offset;
    ASSERT_EQ(h[0], 1);
    ASSERT_EQ(h[3], 0x3b) << "data-relative 4-byte table";
  }
  auto spoil = [&](auto how) {
    Bytes f = good;
    how(f);
    return f;
  };
  auto header = [&](Bytes &f, unsigned i) -> unsigned char & { return f[phdr(f, Eh_hdr)->p_offset + i]; };
  // A header placed after the file's end, then the file cut n bytes into it.
  auto appended = [&](Bytes bytes, size_t keep) {
    Bytes f = good;
    phdr(f, Eh_hdr)->p_offset = uint32_t(f.size());
    f.insert(f.end(), bytes.begin(), bytes.begin() + keep);
    return f;
  };
  const Bytes whole = {1, 0x1b, 0x03, 0x3b, 0, 0, 0, 0, 0, 0, 0, 0};
  // A dynamic table after the file's end, in place of the loadable segment.
  auto dynamic = [&](Bytes entries) {
    Bytes f = good;
    phdr(f, Load)->p_type = PT_DYNAMIC;
    phdr(f, Load)->p_offset = uint32_t(f.size());
    phdr(f, Load)->p_filesz = uint32_t(entries.size());
    f.insert(f.end(), entries.begin(), entries.end());
    return f;
  };
  struct Case {
    const char *what;
    Bytes img;
    bool usable;
  };
  const Case cases[] = {
      {"as built", good, true},
      {"no search header", spoil([&](Bytes &f) { phdr(f, Eh_hdr)->p_type = PT_NULL; }), true},
      {"version 2", spoil([&](Bytes &f) { header(f, 0) = 2; }), false},
      {"a table of 4-byte pc-relative entries", spoil([&](Bytes &f) { header(f, 3) = 0x1b; }), false},
      {"no table", spoil([&](Bytes &f) { header(f, 3) = 0xff; }), false},
      {"an aligned section pointer", spoil([&](Bytes &f) { header(f, 1) = 0x50; }), false},
      {"a section pointer read through a pointer", spoil([&](Bytes &f) { header(f, 1) = 0x9b; }), false},
      {"a count of an unknown format", spoil([&](Bytes &f) { header(f, 2) = 0x0e; }), false},
      {"the header past the file", spoil([&](Bytes &f) { phdr(f, Eh_hdr)->p_offset = uint32_t(f.size()); }), false},
      {"the header at the file's end", appended(whole, whole.size()), true},
      {"the header's count cut", appended(whole, 10), false},
      {"the header's flags cut", appended(whole, 3), false},
      {"a dynamic table that ends", dynamic({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"a dynamic table without its end", dynamic({3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}), false},
      {"program headers past the file",
       spoil([&](Bytes &f) { reinterpret_cast<Elf32_Ehdr *>(f.data())->e_phoff = uint32_t(f.size() - 8); }),
       false},
  };
  for (const Case &c : cases) {
    const Bytes img(c.img);
    EXPECT_EQ(bt_eh_frame_hdr_usable(img.data(), img.size()), c.usable ? 1 : 0) << c.what;
  }
}

TEST(EhFrameHdr, TheHeadersWithoutTheTableKeepEverythingElse) {
  Bytes img = image();
  phdr(img, Eh_hdr)->p_offset = uint32_t(img.size());  // unusable
  size_t len = 0;
  unsigned char *copy = bt_headers_without_eh_frame_hdr(img.data(), img.size(), &len);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(len, sizeof(Elf32_Ehdr) + 2 * sizeof(Elf32_Phdr));
  Bytes c(copy, copy + len);
  std::free(copy);
  auto *eh = reinterpret_cast<const Elf32_Ehdr *>(c.data());
  EXPECT_EQ(std::memcmp(c.data(), img.data(), EI_NIDENT), 0);
  EXPECT_EQ(eh->e_phoff, sizeof(Elf32_Ehdr));
  EXPECT_EQ(eh->e_phnum, 2);
  EXPECT_EQ(eh->e_shnum, 0);
  EXPECT_EQ(std::memcmp(phdr(c, Load), phdr(img, Load), sizeof(Elf32_Phdr)), 0) << "the segment as it was";
  EXPECT_EQ(phdr(c, Eh_hdr)->p_type, uint32_t(PT_NULL));
  EXPECT_EQ(bt_eh_frame_hdr_usable(c.data(), c.size()), 1);

  reinterpret_cast<Elf32_Ehdr *>(img.data())->e_phoff = uint32_t(img.size() - 8);
  EXPECT_EQ(bt_headers_without_eh_frame_hdr(img.data(), img.size(), &len), nullptr);
}

}  // namespace
