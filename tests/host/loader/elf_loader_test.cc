// The ELF loader over a recording app model: which files it refuses and with what,
// where segments go and how (attached from the file or copied), position-independent
// placement, the program's records, and that temporary views never outlive a load.
#include <gtest/gtest.h>
#include "loader/elf_loader.h"
#include "qb/start_records.h"
#include "prog_elf.h"
#include "recording_app_model.h"
#include <algorithm>
#include <functional>

namespace {

using Ldr::Elf32_phdr;

using namespace Prog_elf;

struct Fixture : ::testing::Test
{
  Recording_app_model am;
  Ldr::Elf_loader loader;
  Qb::Dbg dbg{ Qb::Dbg::Loader, "Test", "ldr" };

  void load(std::vector<uint8_t> file)
  {
    qb_cap_sel_t const cap = am.add_file(std::move(file));
    loader.load_prog(am, cap, "prog", dbg);
  }
  void read_infos(std::vector<uint8_t> file)
  {
    qb_cap_sel_t const cap = am.add_file(std::move(file));
    loader.read_infos(am, cap, dbg);
  }
};

// Runs f and answers the error it raised ({0, ""} for none).
std::pair<long, std::string> error_of(std::function<void()> f)
{
  try
    {
      f();
    }
  catch (Qb::Runtime_error const &e)
    {
      return { e.err_no(), e.extra_str() };
    }
  return { 0, "" };
}

struct Bad_file
{
  char const *what;
  std::function<void(std::vector<uint8_t> &)> spoil;
  char const *text;
};

TEST_F(Fixture, RefusesFilesItCannotLoadWithoutLeavingViews)
{
  auto text_file = [](std::vector<uint8_t> &f) {
    std::string const t = "-- not a program\nprint('x')\n";
    f.assign(t.begin(), t.end());
  };
  std::vector<Bad_file> const cases = {
    { "text file", text_file, Ldr::Not_elf },
    { "empty file", [](auto &f) { f.clear(); }, Ldr::Not_elf },
    { "64-bit", [](auto &f) { f[4] = 2; }, Ldr::Not_elf },
    { "big-endian", [](auto &f) { f[5] = 2; }, Ldr::Not_elf },
    { "machine 3", [](auto &f) { put16(f, 18, 3); }, Ldr::Not_elf },
    { "truncated", [](auto &f) { f.resize(0x1000); }, Ldr::Malformed_elf },
    { "headers past the file", [](auto &f) { put32(f, 28, uint32_t(f.size()) - 40); }, Ldr::Malformed_elf },
    { "header size 40", [](auto &f) { put16(f, 42, 40); }, Ldr::Malformed_elf },
    { "p_offset past the file", [](auto &f) { put32(f, ph_field(1, 1), 0x7ffff100); }, Ldr::Malformed_elf },
    { "filesz > memsz", [](auto &f) { put32(f, ph_field(2, 5), 0x1000); }, Ldr::Malformed_elf },
    { "paddr/offset mismatch", [](auto &f) { put32(f, ph_field(1, 3), 0x10200); }, Ldr::Malformed_elf },
    { "bss past 4 GiB", [](auto &f) { put32(f, ph_field(2, 3), 0xfffff080); }, Ldr::Malformed_elf },
    { "alignment 3", [](auto &f) { put32(f, ph_field(1, 7), 3); }, Ldr::Malformed_elf },
    { "aux length 0", [](auto &f) { put32(f, Aux_at + 4, 0); }, Ldr::Malformed_elf },
    { "aux length 3", [](auto &f) { put32(f, Aux_at + 4, 3); }, Ldr::Malformed_elf },
    { "aux past its segment", [](auto &f) { put32(f, Aux_at + 4, 16); }, Ldr::Malformed_elf },
    { "aux flags bit 0", [](auto &f) {
        std::memcpy(&f[Aux_at], words({ 5, 12, 0x3000001 }).data(), 12); }, Ldr::Bad_ex_regs_flags },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::vector<uint8_t> f = build(program());
      ASSERT_EQ(f.size(), Aux_at + 12u);
      c.spoil(f);
      Recording_app_model fresh;
      am = fresh;
      auto const e = error_of([&] { load(f); });
      EXPECT_EQ(e.first, -22);
      EXPECT_EQ(e.second, c.text);
      EXPECT_EQ(am.live_temps, 0);
      EXPECT_EQ(am.refs, 0);
      if (c.text == Ldr::Not_elf || c.text == Ldr::Bad_ex_regs_flags
          || std::string(c.what).rfind("aux", 0) == 0)
        {
          auto const r = error_of([&] { read_infos(f); });
          EXPECT_EQ(r.first, -22);
          EXPECT_EQ(r.second, c.text);
          EXPECT_EQ(am.live_temps, 0);
        }
    }
}

TEST_F(Fixture, ExecutableLoadsAtItsLinkAddressesWhateverTheBase)
{
  am.prog_info.base = Ldr::Prog_start_info::Base_anywhere;
  qb_cap_sel_t const file = am.add_file(build(program()));
  loader.load_prog(am, file, "prog", dbg);

  ASSERT_EQ(am.attaches.size(), 2u);
  Attach_call const &text = am.attaches[0];
  EXPECT_EQ(text.addr, 0x10000u);
  EXPECT_EQ(text.size, 0x3000u);
  EXPECT_EQ(text.ds, file);                // read-only: straight from the file
  EXPECT_EQ(text.ds_offs, 0u);
  EXPECT_EQ(text.flags, 5u);

  // Data and bss: a fresh dataspace holding the file bytes from the page start, the
  // tail left zero.
  Attach_call const &data = am.attaches[1];
  EXPECT_EQ(data.addr, 0x13000u);
  EXPECT_EQ(data.size, 0x4000u);           // 0x3000 + 0x80 rounded up
  EXPECT_NE(data.ds, file);
  EXPECT_EQ(am.new_ds.at(data.ds), 0x4000u);
  EXPECT_EQ(data.flags, 6u);
  ASSERT_EQ(am.copies.size(), 1u);
  EXPECT_EQ(am.copies[0].src_offs, 0x3000u);
  EXPECT_EQ(am.copies[0].dst_offs, 0u);
  EXPECT_EQ(am.copies[0].size, 0x1234u + 0x80);
  EXPECT_EQ(data.file_offs, 0x3000u);

  EXPECT_TRUE(am.reserves.empty());
  EXPECT_EQ(am.prog_info.start, 0x10100u);
  EXPECT_EQ(am.prog_info.phdrs, 0x10034u);
  EXPECT_EQ(am.prog_info.num_phdrs, 4u);
  EXPECT_EQ(am.prog_info.entry, 0u);
  EXPECT_EQ(am.live_temps, 0);
  EXPECT_EQ(am.refs, 0);
}

TEST_F(Fixture, PieAnywhereLandsInAnAlignedAreaFromTheSearchStart)
{
  Elf_spec s = program();
  s.type = 3;
  s.segs[1].align = 0x10000;
  s.segs[2].align = 0x10000;
  am.prog_info.base = Ldr::Prog_start_info::Base_anywhere;
  am.pie_place = 0x70030000;
  load(build(s));

  ASSERT_EQ(am.reserves.size(), 1u);
  EXPECT_EQ(am.reserves[0].start, 0x70000000u);
  EXPECT_EQ(am.reserves[0].size, 0x17000u - 0x10000);
  EXPECT_EQ(am.reserves[0].flags, 0x20000u);
  EXPECT_EQ(am.reserves[0].align, 16u);
  qb_addr_t const reloc = 0x70030000 - 0x10000;
  for (auto const &a : am.attaches)
    {
      EXPECT_GE(a.addr, 0x70030000u);
      EXPECT_LE(a.addr + a.size, 0x70030000u + am.reserves[0].size);
      EXPECT_TRUE(a.flags & 0x40000);
    }
  EXPECT_EQ(am.prog_info.start, reloc + 0x10100);
  EXPECT_EQ(am.prog_info.phdrs, reloc + 0x10034);
}

TEST_F(Fixture, PieByAGivenBaseMovesEverySegment)
{
  Elf_spec s = program();
  s.type = 3;
  am.prog_info.base = 0x100000;
  load(build(s));
  ASSERT_EQ(am.attaches.size(), 2u);
  EXPECT_EQ(am.attaches[0].addr, 0x110000u);
  EXPECT_EQ(am.attaches[0].flags, 5u);
  EXPECT_EQ(am.prog_info.start, 0x110100u);

  // A base that pushes a segment past the end of the address space.
  Recording_app_model fresh;
  am = fresh;
  am.prog_info.base = 0xffff0000;
  EXPECT_EQ(error_of([&] { load(build(s)); }).second, Ldr::Malformed_elf);
}

TEST_F(Fixture, ReadInfosTakesTheRecordsInAnyOrderAndChecksTheFlags)
{
  Elf_spec s = program();
  s.segs[3].data = words({ 3, 12, 0xb1000000, 2, 12, 0x8000, 5, 12, 0x3000000, 7, 16, 1, 2, 4, 12, 0xa000 });
  s.segs[3].memsz = uint32_t(s.segs[3].data.size());
  read_infos(build(s));
  EXPECT_EQ(am.prog_info.stack_size, 0x8000u);
  EXPECT_EQ(am.prog_info.stack_top, 0xb1008000u);
  EXPECT_EQ(am.prog_info.kip, 0xa000u);
  EXPECT_EQ(am.prog_info.ex_regs_flags, 0x3000000u);
  EXPECT_EQ(am.live_temps, 0);

  // Without records: the defaults, and the app model's own info-page address.
  Recording_app_model fresh;
  am = fresh;
  am.prog_info.kip = 0xaffff000;
  s.segs.pop_back();
  read_infos(build(s));
  EXPECT_EQ(am.prog_info.stack_size, 0x100000u);
  EXPECT_EQ(am.prog_info.stack_top, 0x80100000u);
  EXPECT_EQ(am.prog_info.kip, 0xaffff000u);
  EXPECT_EQ(am.prog_info.ex_regs_flags, 0x1000000u);

  // A stack that would end past 4 GiB.
  s.segs.push_back({ QB_AUX, R, 0x16000, 12, words({ 3, 12, 0xfff80000 }) });
  EXPECT_EQ(error_of([&] { read_infos(build(s)); }).second, Ldr::Malformed_elf);
}

TEST_F(Fixture, ReservesTheRangesTheProgramAsksFor)
{
  Elf_spec s = program();
  s.segs[3].data = words({ 1, 16, 0x20000000, 0x20ffffff, 4, 12, 0xaffff000 });
  s.segs[3].memsz = 28;
  load(build(s));
  ASSERT_EQ(am.reserves.size(), 1u);
  EXPECT_EQ(am.reserves[0].start, 0x20000000u);
  EXPECT_EQ(am.reserves[0].size, 0x1000000u);
  EXPECT_EQ(am.reserves[0].flags, 0u);

  s.segs[3].data = words({ 1, 16, 0x20000000, 0x1fffffff });
  s.segs[3].memsz = 16;
  Recording_app_model fresh;
  am = fresh;
  EXPECT_EQ(error_of([&] { load(build(s)); }).second, Ldr::Malformed_elf);
}

TEST_F(Fixture, TableAfterTheFirstPageIsReadFromItsOwnView)
{
  Elf_spec s = program();
  s.table_past_first_page = true;
  s.segs.erase(s.segs.begin());      // no PT_PHDR: the table lies in no segment
  auto const f = build(s);
  load(f);
  uint32_t phoff;
  std::memcpy(&phoff, &f[28], 4);
  ASSERT_GT(phoff, 0x1000u);
  bool seen = false;
  for (auto const &t : am.temp_attaches)
    seen |= t.first == 3 * 32 && t.second == phoff;
  EXPECT_TRUE(seen);
  EXPECT_EQ(am.attaches.size(), 2u);
  EXPECT_EQ(am.prog_info.phdrs, 0u);
  EXPECT_EQ(am.live_temps, 0);
}

TEST_F(Fixture, HeadersInsideTheFirstSegmentAreFoundWithoutPtPhdr)
{
  Elf_spec s;
  s.segs = { { Elf32_phdr::Pt_load, R | X, 0x10000, 0x1000, fill(0x1000) } };
  s.segs[0].at_file_start = true;
  load(build(s));
  EXPECT_EQ(am.prog_info.phdrs, 0x10000u + 52);
  EXPECT_EQ(am.prog_info.num_phdrs, 1u);
}

TEST_F(Fixture, CopyEverySegmentWhenTheModelAsks)
{
  am.cow = true;
  qb_cap_sel_t const file = am.add_file(build(program()));
  loader.load_prog(am, file, "prog", dbg);
  ASSERT_EQ(am.attaches.size(), 2u);
  EXPECT_NE(am.attaches[0].ds, file);
  EXPECT_EQ(am.attaches[0].flags, 7u);
  EXPECT_EQ(am.copies[0].size, 0x2f00u + 0x100);
}

TEST_F(Fixture, OverlappingSegmentsFailTheAttach)
{
  Elf_spec s = program();
  s.segs[2].paddr = 0x12080;   // inside the text segment's last page
  auto const e = error_of([&] { load(build(s)); });
  EXPECT_EQ(e.first, -17);
  EXPECT_EQ(e.second, Ldr::Attach_segment_failed);
  EXPECT_EQ(am.live_temps, 0);
}

TEST_F(Fixture, InterpreterIsPlacedFromItsBaseAndTheEntriesSwap)
{
  Elf_spec interp;
  interp.type = 3;
  interp.entry = 0x200;
  interp.segs = { { Elf32_phdr::Pt_load, R | X, 0, 0x1000, fill(0x1000) } };
  am.add_file(build(interp), "lib/ld.so");
  am.pie_place = 0x600000;

  Elf_spec s = program();
  std::string const path = "lib/ld.so";
  s.segs.push_back({ Elf32_phdr::Pt_interp, R, 0x17000, uint32_t(path.size() + 1),
                     std::vector<uint8_t>(path.begin(), path.end() + 1) });
  s.segs.back().data.push_back(0);
  load(build(s));
  ASSERT_EQ(am.reserves.size(), 1u);
  EXPECT_EQ(am.reserves[0].start, 0x400000u);
  EXPECT_EQ(am.reserves[0].align, 21u);
  EXPECT_EQ(am.prog_info.start, 0x600200u);
  EXPECT_EQ(am.prog_info.entry, 0x10100u);
  EXPECT_EQ(am.prog_info.interp_base, 0x600000u);

  // An interpreter that is not there is named.
  Recording_app_model fresh;
  am = fresh;
  auto const e = error_of([&] { load(build(s)); });
  EXPECT_EQ(e.first, -2);
  EXPECT_EQ(e.second, "lib/ld.so");
  EXPECT_EQ(am.live_temps, 0);
}

TEST_F(Fixture, ProgramHeadersArePrintedAtTheLoaderLevel)
{
  Elf_spec s = program();
  s.segs[3].type = 0x60000099;
  auto const f = build(s);
  Ldr::Elf32_phdr ph[4];
  std::memcpy(ph, &f[Phoff], sizeof(ph));
  qb_debug_level = Qb::Dbg::Loader;
  testing::internal::CaptureStdout();
  Ldr::Elf_loader::print_phdrs(dbg, ph, 4);
  std::string const out = testing::internal::GetCapturedStdout();
  qb_debug_level = 0;
  EXPECT_NE(out.find("Test[ldr]:   PHDRs: type  offset\tpaddr\tvaddr\tfilesz\tmemsz\trights\n"), std::string::npos);
  EXPECT_NE(out.find("Test[ldr]:    [LOAD        ] 0x100\t0x10100\t0x10100\t0x2f00\t0x2f00\tr-x\n"), std::string::npos);
  EXPECT_NE(out.find("Test[ldr]:    [    60000099] 0x"), std::string::npos);

  testing::internal::CaptureStdout();
  Ldr::Elf_loader::print_phdrs(dbg, ph, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
