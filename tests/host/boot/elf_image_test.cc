// Reading ELF files: what the loader takes from them, and the files it refuses.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "elf_image.h"
#include "test_elf.h"

using namespace Boot;

TEST(Elf_image, kernel_segments_entry_and_handover_headers_are_found)
{
  auto f = Test_elf::build(0x80001000, {
    { 1, 0x80001000, 0x100, Test_elf::bytes(0x80, 1) },
    { 1, 0x80009000, 0, {} },                     // nothing to load: skipped
    { 0x10, 0x80002000, 0x1000, {} },
    { 1, 0x80002000, 0x1000, Test_elf::bytes(0x1000, 2) },
    { 0x11, 0x80003000, 0xc0, {} },
    { 6, 0, 0, {} },                              // other types are ignored
  });
  Elf_image img;
  Text_buf err;
  ASSERT_TRUE(parse_elf(f.data(), uint32_t(f.size()), img, err)) << err.c_str();
  EXPECT_EQ(img.entry, 0x80001000u);
  ASSERT_EQ(img.num_segs, 2u);
  EXPECT_EQ(img.segs[0].paddr, 0x80001000u);
  EXPECT_EQ(img.segs[0].memsz, 0x100u);
  EXPECT_EQ(img.segs[0].filesz, 0x80u);
  EXPECT_EQ(f[img.segs[1].offset], 2);
  EXPECT_TRUE(img.has_kip);
  EXPECT_EQ(img.kip_paddr, 0x80002000u);
  EXPECT_TRUE(img.has_options);
  EXPECT_EQ(img.options_paddr, 0x80003000u);
  EXPECT_EQ(img.low(), 0x80001000u);
  EXPECT_EQ(img.high(), 0x80003000u);
}

struct Bad_elf
{
  char const *name;
  std::function<void(std::vector<uint8_t> &)> spoil;
  char const *text;
};

class Elf_image_refusal : public testing::TestWithParam<Bad_elf> {};

TEST_P(Elf_image_refusal, is_reported)
{
  auto f = Test_elf::build(0x80001000, {
    { 1, 0x80001000, 0x200, Test_elf::bytes(0x100, 1) },
    { 0x10, 0x80001000, 0x1000, {} },
  });
  GetParam().spoil(f);
  Elf_image img;
  Text_buf err;
  EXPECT_FALSE(parse_elf(f.data(), uint32_t(f.size()), img, err));
  EXPECT_NE(std::string(err.c_str()).find(GetParam().text), std::string::npos) << err.c_str();
}

using V = std::vector<uint8_t>;
size_t const ph0 = Test_elf::Ehdr_size;            // first program header
size_t const ph1 = Test_elf::Ehdr_size + Test_elf::Phdr_size;

INSTANTIATE_TEST_SUITE_P(Files, Elf_image_refusal, testing::Values(
  Bad_elf{ "too_short", [](V &f) { f.resize(40); }, "too short" },
  Bad_elf{ "no_magic", [](V &f) { f[1] = 'X'; }, "not an ELF file" },
  Bad_elf{ "elf64", [](V &f) { f[4] = 2; }, "32-bit little-endian ARM" },
  Bad_elf{ "big_endian", [](V &f) { f[5] = 2; }, "32-bit little-endian ARM" },
  Bad_elf{ "other_machine", [](V &f) { Test_elf::put16(f, 18, 3); }, "ARM" },
  Bad_elf{ "relocatable", [](V &f) { Test_elf::put16(f, 16, 1); }, "not an ELF executable" },
  Bad_elf{ "headers_past_the_end", [](V &f) { Test_elf::put16(f, 44, 200); }, "outside the file" },
  Bad_elf{ "header_offset_wraps", [](V &f) { Test_elf::put32(f, 28, 0xfffffff0); }, "outside the file" },
  Bad_elf{ "more_file_than_memory", [](V &f) { Test_elf::put32(f, ph0 + 20, 0x80); },
           "more file than memory" },
  Bad_elf{ "bytes_past_the_end", [](V &f) { Test_elf::put32(f, ph0 + 4, uint32_t(f.size()) - 0x10); },
           "segment bytes lie outside" },
  Bad_elf{ "segment_wraps", [](V &f) { Test_elf::put32(f, ph0 + 12, 0xffffff80); }, "wraps" },
  Bad_elf{ "two_info_page_headers", [](V &f) { Test_elf::put32(f, ph0, 0x10); },
           "two kernel info page headers" },
  Bad_elf{ "nothing_to_load", [](V &f) { Test_elf::put32(f, ph0 + 20, 0); Test_elf::put32(f, ph0 + 16, 0); },
           "nothing to load" }),
  [](testing::TestParamInfo<Bad_elf> const &i) { return std::string(i.param.name); });

TEST(Elf_image, more_segments_than_the_loader_keeps_are_refused)
{
  std::vector<Test_elf::Phdr> ph;
  for (uint32_t i = 0; i <= Elf_image::Max_segments; ++i)
    ph.push_back({ 1, 0x80001000 + 0x1000 * i, 0x10, {} });
  auto f = Test_elf::build(0x80001000, ph);
  Elf_image img;
  Text_buf err;
  EXPECT_FALSE(parse_elf(f.data(), uint32_t(f.size()), img, err));
  EXPECT_NE(std::string(err.c_str()).find("too many"), std::string::npos);
}
