// The trace buffer's ring: sizing, numbering, lookups, the committed test, and the
// same answers once the event numbers have wrapped past 2^32.
#include <gtest/gtest.h>
#include <vector>
#include "debugger/tbuf.h"
#include "debugger/tbuf_pairs.h"
#include "debugger/tbuf_value.h"
#include "debugger/trace_formatter.h"

namespace {

struct Ring : ::testing::Test
{
  std::vector<Tb_entry> store = std::vector<Tb_entry>(64);
  Tbuf_ring r;
  Unsigned64 now = 0;
  static Ring *self;
  static Unsigned64 stamp() { return self->now; }

  void SetUp() override
  {
    self = this;
    r.timestamp = stamp;
    r.kclock = [] { return Mword(0x4444); };
    r.setup(store.data(), Mword(store.size()));
  }

  Tb_entry *log(uint8_t cpu = 0, uint8_t type = 9)
  {
    Tb_entry *e = r.new_entry();
    e->type = type;
    e->cpu = cpu;
    e->commit();
    return e;
  }
};
Ring *Ring::self;

TEST(Tbuf_sizing, rounds_up_to_powers_of_two_and_refuses_too_many)
{
  struct Case { Mword wanted, count; bool too_many; } const cases[] = {
    { 0, 64, false }, { 100, 128, false }, { 64, 64, false }, { 0x20000, 0x20000, false },
    { 0x800000, 0x800000, false }, { 0x800001, 0x800000, true },
  };
  for (Case const &c : cases)
    {
      Tbuf_size s = tbuf_size_for(c.wanted);
      EXPECT_EQ(s.count, c.count) << c.wanted;
      EXPECT_EQ(s.bytes, c.count * 64) << c.wanted;
      EXPECT_EQ(s.too_many, c.too_many) << c.wanted;
    }
}

std::vector<Address> mapped;
int map_ok(Address a) { mapped.push_back(a); return 0; }
int map_fails_after_two(Address a) { return mapped.size() < 2 ? map_ok(a) : -1; }

TEST(Tbuf_sizing, maps_page_by_page_and_reports_what_it_got)
{
  mapped.clear();
  EXPECT_EQ(tbuf_map_pages(0xea800000, 0x3000, map_ok), 0x3000u);
  EXPECT_EQ(mapped, (std::vector<Address>{ 0xea800000, 0xea801000, 0xea802000 }));
  mapped.clear();
  EXPECT_EQ(tbuf_map_pages(0xea800000, 0x4000, map_fails_after_two), 0x2000u);
  mapped.clear();
  // 0x40000 entries are 16 MiB: refused without mapping, reported as 8 MiB obtained.
  EXPECT_EQ(tbuf_map_pages(0xea800000, tbuf_size_for(0x40000).bytes, map_ok), 0x800000u);
  EXPECT_TRUE(mapped.empty());
}

TEST_F(Ring, new_entry_fills_the_header_and_stays_uncommitted_until_commit)
{
  now = 0x123456789ull;
  Tb_entry *e = r.new_entry();
  EXPECT_EQ(e, &store[0]);
  EXPECT_EQ(e->number, 1000u);
  EXPECT_EQ(e->tsc, 0x123456789ull);
  EXPECT_EQ(e->kclock, 0x4444u);
  EXPECT_FALSE(r.committed(0));
  bool committed = true;
  Mword number = 0;
  ASSERT_TRUE(r.get(0, &number, nullptr, nullptr, nullptr, nullptr, &committed));
  EXPECT_FALSE(committed);
  e->commit();
  EXPECT_TRUE(r.committed(0));
  EXPECT_EQ(e->number, 0u);
}

TEST_F(Ring, lookups_after_the_ring_wrapped)
{
  for (int i = 0; i < 64 + 5; ++i)
    log();
  EXPECT_EQ(r.lookup(0)->number, 68u);
  EXPECT_EQ(r.lookup(63)->number, 5u);
  EXPECT_EQ(r.lookup(64), nullptr);
  EXPECT_EQ(r.index_of(r.lookup(10)), 10);
  EXPECT_EQ(r.find_number(60), 8);
  EXPECT_EQ(r.find_number(4), -1);        // overwritten
  EXPECT_EQ(r.find_number(69), -1);       // not yet written
  EXPECT_EQ(r.find_number(Mword(-1)), -1);
  r.clear();
  EXPECT_EQ(r.lookup(0), nullptr);
  EXPECT_EQ(store[3].type, 0);
}

TEST_F(Ring, numbers_past_two_to_the_32_keep_lookups_and_commit_state)
{
  r.set_counter(0xffffff00ull);
  for (int i = 0; i < 0x200; ++i)
    log();
  EXPECT_EQ(r.filled(), 64u);
  EXPECT_EQ(r.lookup(0)->number, 0xffu);
  EXPECT_EQ(r.lookup(63)->number, 0xc0u);
  for (Mword n = 0; n < 64; ++n)
    EXPECT_TRUE(r.committed(n)) << n;
  EXPECT_EQ(r.find_number(0xf0), 15);
  // A writer that took an entry just below the wrap but has not committed yet.
  r.set_counter(0xfffffffeull);
  Tb_entry *e = r.new_entry();
  log();
  EXPECT_EQ(e->number, Mword(0xfffffffe + 1000));
  EXPECT_FALSE(r.committed(1));
  EXPECT_TRUE(r.committed(0));
}

TEST_F(Ring, filter_hides_entries_from_the_visible_lookups)
{
  for (int i = 0; i < 6; ++i)
    log(0, uint8_t(9 | (i % 2 ? Tb_entry::Hidden : 0)));   // odd numbers hidden
  r.filter_active = true;
  EXPECT_EQ(r.lookup_visible(0)->number, 4u);
  EXPECT_EQ(r.lookup_visible(2)->number, 0u);
  EXPECT_EQ(r.lookup_visible(3), nullptr);
  EXPECT_EQ(r.index_of_visible(r.lookup(3)), 1);        // number 2
  EXPECT_EQ(r.find_number(2), 1);
  EXPECT_EQ(r.find_number(3), -2);
  r.filter_active = false;
  EXPECT_EQ(r.lookup_visible(0)->number, 5u);
}

TEST_F(Ring, time_differences_per_cpu_and_counter_differences)
{
  struct { Unsigned64 t; uint8_t cpu; Mword pmc; } const events[] = {
    { 100, 0, 10 }, { 150, 1, 20 }, { 400, 0, 25 }, { 410, 1, 40 },
  };
  for (auto const &ev : events)
    {
      now = ev.t;
      r.perf_read[0] = nullptr;
      Tb_entry *e = log(ev.cpu);
      e->pmc1 = ev.pmc;
    }
  Signed64 d = 0;
  ASSERT_TRUE(r.time_diff(0, &d));    // cpu 1: 410 - 150
  EXPECT_EQ(d, 260);
  ASSERT_TRUE(r.time_diff(1, &d));    // cpu 0: 400 - 100
  EXPECT_EQ(d, 300);
  EXPECT_FALSE(r.time_diff(3, &d));   // the oldest has no predecessor
  EXPECT_EQ(r.pmc_diff(0, 0), 15);
  EXPECT_EQ(r.pmc_diff(3, 0), 0);
}

// The viewer's value column: every mode against a reference, in its forms.
TEST_F(Ring, value_column_modes_measure_from_the_older_entry_or_the_reference)
{
  struct { Unsigned64 t; Mword kclock, pmc; } const events[] = { { 0x100, 10, 5 }, { 0x180, 13, 9 }, { 0x1a0, 20, 4 } };
  for (auto const &ev : events)
    {
      now = ev.t;
      Tb_entry *e = log();
      e->kclock = ev.kclock;
      e->pmc1 = ev.pmc;
    }
  // Visible 0 is the newest (0x1a0), 2 the oldest; the reference is the middle one.
  struct Case { Mword n; long ref; unsigned mode, form; char const *text; };
  Case const cases[] = {
    { 0, 1, Tbuf_value::Index, 0, "           2" },
    { 0, 1, Tbuf_value::Tsc_diff, Tbuf_value::Decimal, "          32" },
    { 2, 1, Tbuf_value::Tsc_diff, Tbuf_value::Hex, "000000000000" },   // the oldest: none
    { 2, 1, Tbuf_value::Tsc_rel, Tbuf_value::Decimal, "        -128" },
    { 2, 1, Tbuf_value::Tsc_rel, Tbuf_value::Hex, "-00000000080" },
    { 1, 1, Tbuf_value::Tsc_rel, Tbuf_value::Decimal, "           0" },
    { 0, 1, Tbuf_value::Tsc_start, Tbuf_value::Hex, "0000000001a0" },
    { 0, 1, Tbuf_value::Kclock_rel, Tbuf_value::Time, "          +7" },
    { 1, 1, Tbuf_value::Kclock_rel, Tbuf_value::Hex, "           0" },
    { 2, 1, Tbuf_value::Kclock_rel, Tbuf_value::Hex, "-00000000003" },
    { 0, 1, Tbuf_value::Kclock, Tbuf_value::Time, "          20" },
    { 0, 1, Tbuf_value::Kclock, Tbuf_value::Hex, "000000000014" },
    { 0, 1, Tbuf_value::Pmc1_diff, 0, "          -5" },
    { 2, 1, Tbuf_value::Pmc1_rel, 0, "          -4" },
    { 2, -1, Tbuf_value::Pmc1_rel, 0, "           5" },
  };
  for (Case const &c : cases)
    {
      char text[16];
      String_buffer b(text, sizeof(text));
      Tbuf_value::print(b, r, c.n, c.ref, c.mode, c.form);
      EXPECT_STREQ(text, c.text) << Tbuf_value::mode_name(c.mode) << " form " << c.form << " entry " << c.n;
    }
}

// Related events: word 0 the step (2 opens, 255 closes), word 1 the pair's key.
struct Pair_formatter : Trace_entry_formatter
{
  void print(String_buffer &, Tb_entry const &) const override {}
  Mword pair_kind(Tb_entry const &e) const override { return e.payload[0]; }
  Mword pair_match(Tb_entry const &e, Tb_entry const &o) const override
  { return o.kind() == 20 && o.payload[1] == e.payload[1] ? o.payload[0] : 0; }
};
Pair_formatter const pair_formatter;
Trace_entry_formatter const *pair_formatter_of(unsigned type) { return type == 20 ? &pair_formatter : nullptr; }

TEST_F(Ring, related_events_are_searched_on_screen_up_to_the_other_end_of_the_pair)
{
  struct { Mword step, key; } const events[] = { { 2, 1 }, { 2, 7 }, { 4, 1 }, { 255, 1 }, { 2, 1 } };
  for (auto const &ev : events)
    {
      Tb_entry *e = log(0, 20);
      e->payload[0] = ev.step;
      e->payload[1] = ev.key;
    }
  log(0, 9);   // an event without pairing
  // Newest first: 0 other, 1 the next request, 2 the close, 3 a step, 4 key 7, 5 the open.
  Tbuf_pairs::Related rel[Tbuf_pairs::Max_related];
  unsigned n = Tbuf_pairs::find(r, pair_formatter_of, 5, 0, 6, rel);
  ASSERT_EQ(n, 2u) << "the search stops at the close, before the next request";
  EXPECT_EQ(rel[0].index, 3u);
  EXPECT_STREQ(rel[0].marker, "+++");
  EXPECT_EQ(rel[1].index, 2u);
  EXPECT_STREQ(rel[1].marker, "++>");

  n = Tbuf_pairs::find(r, pair_formatter_of, 2, 0, 6, rel);
  ASSERT_EQ(n, 2u) << "a close looks at older entries only";
  EXPECT_EQ(rel[1].index, 5u);
  EXPECT_STREQ(rel[1].marker, "<++");

  EXPECT_EQ(Tbuf_pairs::find(r, pair_formatter_of, 5, 4, 2, rel), 0u) << "only what is on screen";
  EXPECT_EQ(Tbuf_pairs::find(r, pair_formatter_of, 0, 0, 6, rel), 0u) << "no formatter, no pairs";
}

} // namespace
