// The image cache's checks and bounds, and the line reader against addr2line.
#include "elf_image_cache.h"
#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> fixture() {
  std::ifstream f(BT_FIXTURE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Files by name from memory; counts the mappings and what is still mapped.
struct Mem_files : Bt::Elf_image_cache::Files {
  std::map<std::string, std::vector<unsigned char>> files;
  int maps = 0, mapped = 0;
  const unsigned char *map(const char *name, size_t *size) override {
    auto it = files.find(name);
    if (it == files.end())
      return nullptr;
    ++maps;
    ++mapped;
    *size = it->second.size();
    unsigned char *copy = static_cast<unsigned char *>(std::malloc(*size ? *size : 1));
    std::memcpy(copy, it->second.data(), *size);
    return copy;
  }
  void unmap(const unsigned char *image, size_t) override {
    --mapped;
    std::free(const_cast<unsigned char *>(image));
  }
};

Elf32_Ehdr &ehdr(std::vector<unsigned char> &f) { return *reinterpret_cast<Elf32_Ehdr *>(f.data()); }
Elf32_Shdr *shdrs(std::vector<unsigned char> &f) {
  return reinterpret_cast<Elf32_Shdr *>(f.data() + ehdr(f).e_shoff);
}

TEST(ElfImageCache, MapsAFileOnceAndRefusesBrokenOnes) {
  Mem_files files;
  auto good = fixture();
  ASSERT_GT(good.size(), 1000u);
  files.files["rom/crash"] = good;

  struct Case { const char *what; void (*spoil)(std::vector<unsigned char> &); };
  const Case cases[] = {
      {"truncated inside the section table", [](auto &f) { f.resize(ehdr(f).e_shoff + 20); }},
      {"truncated inside the header", [](auto &f) { f.resize(40); }},
      {"64-bit class", [](auto &f) { f[EI_CLASS] = ELFCLASS64; }},
      {"big-endian data", [](auto &f) { f[EI_DATA] = ELFDATA2MSB; }},
      {"another machine", [](auto &f) { ehdr(f).e_machine = EM_386; }},
      {"bad magic", [](auto &f) { f[1] = 'X'; }},
      {"section past the file", [](auto &f) { shdrs(f)[1].sh_offset = f.size() - 4; }},
      {"section size wraps", [](auto &f) { shdrs(f)[1].sh_size = 0xfffffff0u; }},
      {"section name past the names", [](auto &f) { shdrs(f)[1].sh_name = 0x7fffffff; }},
      {"program headers past the file", [](auto &f) { ehdr(f).e_phoff = f.size() - 8; }},
      {"names index out of range", [](auto &f) { ehdr(f).e_shstrndx = ehdr(f).e_shnum; }},
  };
  for (const Case &c : cases) {
    auto bad = good;
    c.spoil(bad);
    files.files[std::string("rom/") + c.what] = bad;
  }

  Bt::Elf_image_cache cache(files, "rom/");
  Bt::Elf_image *a = cache.lookup("rom/crash");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.lookup("rom/crash"), a);
  EXPECT_EQ(files.maps, 1);
  for (const Case &c : cases)
    EXPECT_EQ(cache.lookup((std::string("rom/") + c.what).c_str()), nullptr) << c.what;
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(files.mapped, 1) << "a refused file stays mapped";
}

TEST(ElfImageCache, NamesOutsideTheDirectoryAreNotOpened) {
  Mem_files files;
  for (const char *n : {"etc/secret", "rom/../etc/secret", "rom/", "rom//x", "romx"})
    files.files[n] = fixture();
  Bt::Elf_image_cache cache(files, "rom/");
  for (const char *n : {"etc/secret", "rom/../etc/secret", "rom/", "rom//x", "romx"})
    EXPECT_EQ(cache.lookup(n), nullptr) << n;
  EXPECT_EQ(files.maps, 0);
}

TEST(ElfImageCache, StaysWithinItsCountEvictingTheOldest) {
  Mem_files files;
  unsigned n = Bt::Elf_image_cache::Max_images + 3;
  for (unsigned i = 0; i < n; ++i)
    files.files["rom/p" + std::to_string(i)] = fixture();
  {
    Bt::Elf_image_cache cache(files, "rom/");
    for (unsigned i = 0; i < n; ++i)
      ASSERT_NE(cache.lookup(("rom/p" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(cache.count(), Bt::Elf_image_cache::Max_images);
    EXPECT_EQ(files.mapped, int(Bt::Elf_image_cache::Max_images));
    int before = files.maps;
    cache.lookup(("rom/p" + std::to_string(n - 1)).c_str());
    EXPECT_EQ(files.maps, before) << "the newest is still there";
    cache.lookup("rom/p0");
    EXPECT_EQ(files.maps, before + 1) << "the oldest was evicted";
  }
  EXPECT_EQ(files.mapped, 0);
}

TEST(ElfImageCache, LoadAddressOfASegmentAtAnUnalignedOffset) {
  Mem_files files;
  files.files["rom/f"] = fixture();
  Bt::Elf_image_cache cache(files, "rom/");
  Bt::Elf_image *img = cache.lookup("rom/f");
  ASSERT_NE(img, nullptr);
  // The second segment: file offset 0x1234, address 0x20234; its region starts at the
  // page 0x20000, backed from offset 0x1000.
  EXPECT_EQ(img->load_address(0x1000, 0x240), 0x20000u);
  EXPECT_EQ(img->load_address(0x0, 0x80), 0x10000u);
  EXPECT_EQ(img->load_address(0x5000, 0), 0u);
}

std::string addr2line(uint32_t a) {
  std::string cmd = "arm-none-eabi-addr2line -f -e " BT_FIXTURE " 0x";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", a);
  FILE *p = popen((cmd + hex).c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p))
    out += buf;
  if (p)
    pclose(p);
  return out;
}

uint32_t symbol(Bt::Elf_image &img, const char *name) {
  size_t n, sn;
  auto *syms = reinterpret_cast<const Elf32_Sym *>(img.section(".symtab", &n));
  auto *names = reinterpret_cast<const char *>(img.section(".strtab", &sn));
  for (size_t i = 0; syms && i < n / sizeof(Elf32_Sym); ++i)
    if (std::strcmp(names + syms[i].st_name, name) == 0)
      return syms[i].st_value;
  return 0;
}

TEST(LineReader, AgreesWithAddr2lineInBothSegments) {
  Mem_files files;
  files.files["rom/f"] = fixture();
  Bt::Elf_image_cache cache(files, "rom/");
  Bt::Elf_image *img = cache.lookup("rom/f");
  ASSERT_NE(img, nullptr);
  for (const char *fn : {"leaf", "middle", "outer", "_start"}) {
    uint32_t start = symbol(*img, fn);
    ASSERT_NE(start, 0u) << fn;
    for (uint32_t a = start; a < start + 12; a += 4) {
      Bt::Line line;
      ASSERT_TRUE(Bt::lookup_line(*img, a, &line)) << fn;
      std::string file = line.file ? line.file : "??";
      std::string ours = std::string(line.function ? line.function : "??") + "\n" + file + ":" +
                         std::to_string(line.line) + "\n";
      std::string theirs = addr2line(a);
      // addr2line may add " (discriminator n)".
      auto d = theirs.find(" (discriminator");
      if (d != std::string::npos)
        theirs = theirs.substr(0, d) + "\n";
      EXPECT_EQ(ours, theirs) << fn << " at 0x" << std::hex << a;
    }
  }
  Bt::Line none;
  EXPECT_FALSE(Bt::lookup_line(*img, 0x30000, &none));
}

TEST(LineReader, AnImageWithoutDebugInformationHasNoLines) {
  auto f = fixture();
  // Rename .debug_info so the reader finds no DWARF.
  Elf32_Shdr *sh = shdrs(f);
  char *names = reinterpret_cast<char *>(f.data() + sh[ehdr(f).e_shstrndx].sh_offset);
  for (unsigned i = 0; i < ehdr(f).e_shnum; ++i)
    if (std::strcmp(names + sh[i].sh_name, ".debug_info") == 0)
      names[sh[i].sh_name + 1] = 'X';
  Mem_files files;
  files.files["rom/nodebug"] = f;
  Bt::Elf_image_cache cache(files, "rom/");
  Bt::Elf_image *img = cache.lookup("rom/nodebug");
  ASSERT_NE(img, nullptr);
  Bt::Line line;
  EXPECT_FALSE(Bt::lookup_line(*img, 0x10074, &line));
  EXPECT_FALSE(Bt::lookup_line(*img, 0x10074, &line)) << "a second try reads nothing again";
}

}  // namespace
