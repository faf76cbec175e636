// Program start records: the initial stack as a loader writes it and the start-up
// reads it, and the records of ".rotavo_elf_aux".
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "sys/start_stack.h"

namespace {

using namespace Tavo;

constexpr qb_addr_t Top = 0x80100000;
constexpr unsigned Size = 4096;

struct Stack_image
{
  alignas(8) unsigned char bytes[Size] = {};
  qb_addr_t sp = 0;

  qb_umword_t word(qb_addr_t a) const
  {
    qb_umword_t v;
    std::memcpy(&v, bytes + (a - (Top - Size)), 4);
    return v;
  }
  std::string string(qb_addr_t a) const { return reinterpret_cast<char const *>(bytes + (a - (Top - Size))); }
  qb_umword_t *at(qb_addr_t a) { return reinterpret_cast<qb_umword_t *>(bytes + (a - (Top - Size))); }
};

Start_stack_input input(std::vector<char const *> const &args, std::vector<char const *> const &envs)
{
  static std::vector<char const *> a, e;
  a = args;
  e = envs;
  static Env_cap_entry caps[2] = { { 0x16000, 0, "rom" }, { 0x17000, 0, "log" } };
  Start_stack_input in{};
  in.args = a.data();
  in.num_args = unsigned(a.size());
  in.envs = e.data();
  in.num_envs = unsigned(e.size());
  in.caps = caps;
  in.num_caps = 2;
  in.env.parent = 0x13000;
  in.env.first_free_cap = 0x20;
  in.aux.kip_ds = 0x14000;
  in.aux.base_addr = 0xffffffff;
  in.kip = 0xaffff000;
  return in;
}

// The layout from argc up, word by word, for a golden comparison.
std::vector<qb_umword_t> words_from_sp(Stack_image const &img, unsigned n)
{
  std::vector<qb_umword_t> w;
  for (unsigned i = 0; i < n; ++i)
    w.push_back(img.word(img.sp + 4 * i));
  return w;
}

TEST(Initial_stack, GoldenImageWithOneArgument)
{
  Stack_image img;
  Start_stack_input const in = input({ "rom/hello" }, {});
  ASSERT_EQ(write_initial_stack(img.bytes, Size, Top, in, &img.sp), 0);
  // 9 vector pairs and 4 words below the Env record at Top - 160: aligned as it is.
  EXPECT_EQ(img.sp, Top - 160 - 72 - 16);
  // "rom/hello\0" at the top (10 bytes), aligned down to 8: the Aux record, the
  // terminator and two entries, the Env record, aligned, then the vectors.
  qb_addr_t const arg0 = Top - 10;
  qb_addr_t const aux = (arg0 & ~7u) - 20;
  qb_addr_t const caps = aux - 3 * 24;
  qb_addr_t const env = caps - 52;
  EXPECT_EQ(words_from_sp(img, 4), (std::vector<qb_umword_t>{ 1, arg0, 0, 0 }));
  std::vector<qb_umword_t> const auxv = words_from_sp(img, 4 + 18);
  EXPECT_EQ(std::vector<qb_umword_t>(auxv.begin() + 4, auxv.end()),
            (std::vector<qb_umword_t>{ 14, 0, 13, 0, 12, 0, 11, 0, 6, 4096, 0xf0, aux, 0xf2, 0xaffff000,
                                       0xf1, env, 0, 0 }));
  EXPECT_EQ(img.string(arg0), "rom/hello");
  EXPECT_EQ(img.word(aux), arg0);                 // the program path
  EXPECT_EQ(img.word(aux + 4), 0x14000u);
  EXPECT_EQ(img.word(aux + 16), 0xffffffffu);
  EXPECT_EQ(img.word(env), 0x13000u);
  EXPECT_EQ(img.word(env + 36), 0x20u);
  EXPECT_EQ(img.word(env + 48), caps);            // the lowest entry
  EXPECT_EQ(img.word(caps), 0x16000u);
  EXPECT_EQ(img.string(caps + 8), "rom");
  EXPECT_EQ(img.word(caps + 24), 0x17000u);
  EXPECT_EQ(img.word(caps + 48 + 4), 0xffffffffu);  // the terminator's flags

  Start_info si;
  ASSERT_TRUE(parse_initial_stack(img.at(img.sp), &si));
  EXPECT_EQ(si.argc, 1);
  EXPECT_EQ(si.argv[1], nullptr);
  EXPECT_EQ(si.envp[0], nullptr);
  EXPECT_EQ(qb_addr_t(reinterpret_cast<uintptr_t>(si.env)), env);
  EXPECT_EQ(qb_addr_t(reinterpret_cast<uintptr_t>(si.aux)), aux);
  EXPECT_EQ(si.kip, 0xaffff000u);
}

TEST(Initial_stack, TwoArgumentsEnvironmentProgramHeadersAndTheShift)
{
  // argc 2 and two environment strings, no interpreter but program headers: argc
  // would land 4 bytes off, so the block from argc to the vector's end moves down by 4.
  Stack_image img;
  Start_stack_input in = input({ "rom/a", "-v" }, { "X=1", "Y" });
  in.phdr = 0x10034;
  in.phnum = 6;
  ASSERT_EQ(write_initial_stack(img.bytes, Size, Top, in, &img.sp), 0);
  qb_addr_t const a0 = Top - 6, a1 = a0 - 3, e0 = a1 - 4, e1 = e0 - 2;
  // Strings 15 bytes (aligned: 16), Aux 20, three entries 72, Env 52: Top - 160; 11
  // pairs, 7 words: Top - 276, shifted to Top - 280.
  EXPECT_EQ(img.sp, Top - 280);
  std::vector<qb_umword_t> const w = words_from_sp(img, 7 + 22);
  EXPECT_EQ(std::vector<qb_umword_t>(w.begin(), w.begin() + 11),
            (std::vector<qb_umword_t>{ 2, a0, a1, 0, e0, e1, 0, 5, 6, 3, 0x10034 }));
  EXPECT_EQ(std::vector<qb_umword_t>(w.end() - 4, w.end()), (std::vector<qb_umword_t>{ 0xf1, Top - 160, 0, 0 }));
  EXPECT_EQ(img.string(e0), "X=1");
  Start_info si;
  ASSERT_TRUE(parse_initial_stack(img.at(img.sp), &si));
  EXPECT_EQ(si.argc, 2);
  EXPECT_EQ(si.envp[2], nullptr);
  EXPECT_EQ(si.kip, 0xaffff000u);

  // With an interpreter: entry and base come first in the vector.
  Stack_image img2;
  in.has_interp = true;
  in.entry = 0x10100;
  in.interp_base = 0x40000000;
  ASSERT_EQ(write_initial_stack(img2.bytes, Size, Top, in, &img2.sp), 0);
  EXPECT_EQ(words_from_sp(img2, 11), (std::vector<qb_umword_t>{ 2, a0, a1, 0, e0, e1, 0, 7, 0x40000000, 9, 0x10100 }));
}

TEST(Initial_stack, TooSmallARegionIsRefused)
{
  Stack_image img;
  std::string const big(300, 'x');
  Start_stack_input const in = input({ big.c_str() }, {});
  EXPECT_EQ(write_initial_stack(img.bytes, 200, Top, in, &img.sp), -12);
  EXPECT_EQ(write_initial_stack(img.bytes, 400, Top, in, &img.sp), -12);
}

TEST(Elf_aux_records, WalkTable)
{
  struct Case
  {
    char const *what;
    std::vector<qb_umword_t> words;
    int want;
  } const cases[] = {
    { "kip and stack, any order", { 4, 12, 0xaffff000, 3, 12, 0xb1000000 }, 0 },
    { "end record", { 4, 12, 0xaffff000, 0, 0, 3, 12, 0x1000 }, 0 },
    { "range and size", { 1, 16, 0x1000, 0x1fff, 2, 12, 0x2000 }, 0 },
    { "unknown type skipped", { 9, 16, 1, 2, 4, 12, 0xa0000000 }, 0 },
    { "length 0", { 4, 0, 0xaffff000 }, -22 },
    { "length 4", { 4, 4, 0xaffff000 }, -22 },
    { "length not a multiple of 4", { 4, 13, 0xaffff000, 0 }, -22 },
    { "past the segment", { 4, 16, 0xaffff000 }, -22 },
    { "no value", { 4, 8 }, -22 },
    { "type without a length", { 4 }, -22 },
    { "ex_regs bit 0", { 5, 12, 0x1000001 }, -22 },
    { "ex_regs bit 25", { 5, 12, 0x2000000 }, 0 },
  };
  for (Case const &c : cases)
    {
      Elf_aux_values v;
      EXPECT_EQ(read_elf_aux(c.words.data(), unsigned(4 * c.words.size()), &v), c.want) << c.what;
    }
  Elf_aux_values v;
  std::vector<qb_umword_t> const w = { 3, 12, 0xb1000000, 1, 16, 0x1000, 0x1fff, 4, 12, 0xaffff000, 5, 12, 0x2000000 };
  ASSERT_EQ(read_elf_aux(w.data(), unsigned(4 * w.size()), &v), 0);
  EXPECT_EQ(v.stack_addr, 0xb1000000u);
  EXPECT_EQ(v.stack_size, 0x100000u);
  EXPECT_TRUE(v.has_kip_addr);
  EXPECT_EQ(v.kip_addr, 0xaffff000u);
  EXPECT_EQ(v.ex_regs_flags, 0x2000000u);
  ASSERT_EQ(v.num_ranges, 1u);
  EXPECT_EQ(v.range_end[0], 0x1fffu);
  ASSERT_EQ(read_elf_aux(nullptr, 0, &v), 0);
  EXPECT_FALSE(v.has_kip_addr);
  EXPECT_EQ(v.ex_regs_flags, 0x1000000u);
}

} // namespace
