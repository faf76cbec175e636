#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "fakes/fakes.h"
#include "platform/init_calls.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/per_cpu/per_cpu_binding.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace {

struct Timer_state
{
  Timer_state() : interval(62500), armed(false) {}
  Mword interval;
  bool armed;
};

// The image's per-CPU section, as the host tests have it.
struct Section
{
  Per_cpu<Mword> counter;
  Per_cpu<Timer_state> timer;
  Per_cpu<Mword> other;
};
alignas(64) Section section;

// Per-CPU areas handed out, and how many more may be.
std::vector<void *> areas;
std::vector<Mword> area_requests;
int area_budget;
Cpu_number running_cpu = Cpu_number::boot_cpu();
unsigned late_entries;

void release_areas()
{
  for (void *a : areas)
    std::free(a);
  areas.clear();
}

// Registered constructors record what they were called with.
struct Call { int tag; void *obj; unsigned cpu; };
std::vector<Call> calls;
template<int Tag> void record(void *obj, Cpu_number cpu) { calls.push_back({ Tag, obj, cpu.value() }); }

std::string stop_text(void (*f)())
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}

struct Per_cpu_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Per_cpu_data::reset_for_test();
    std::memset(static_cast<void *>(&section), 0, sizeof(section));
    release_areas();
    area_requests.clear();
    area_budget = 100;
    running_cpu = Cpu_number::boot_cpu();
    late_entries = 0;
    calls.clear();
  }
  void TearDown() override { release_areas(); }
};

TEST_F(Per_cpu_test, areas_are_set_up_once_for_cpu_numbers_0_to_16)
{
  Per_cpu_data::init_offsets();
  for (unsigned c = 0; c <= 16; ++c)
    EXPECT_EQ(Per_cpu_data::offset(Cpu_number(c)), -1) << c;

  EXPECT_FALSE(Per_cpu_data::alloc(Cpu_number(17)));
  EXPECT_TRUE(Per_cpu_data::alloc(Cpu_number::boot_cpu()));
  EXPECT_FALSE(Per_cpu_data::alloc(Cpu_number::boot_cpu()));
  EXPECT_EQ(Per_cpu_data::offset(Cpu_number::boot_cpu()), 0);
  EXPECT_TRUE(area_requests.empty());   // the boot CPU uses the section itself

  EXPECT_TRUE(Per_cpu_data::alloc(Cpu_number::nil()));
  EXPECT_FALSE(Per_cpu_data::alloc(Cpu_number::nil()));
  EXPECT_TRUE(Per_cpu_data::alloc(Cpu_number(15)));
  EXPECT_EQ(area_requests, (std::vector<Mword>{ sizeof(Section), sizeof(Section) }));
  EXPECT_EQ(Per_cpu_data::offset(Cpu_number(15)),
            Smword(reinterpret_cast<Address>(areas[1]) - reinterpret_cast<Address>(&section)));
}

TEST_F(Per_cpu_test, without_memory_a_cpu_gets_no_area_and_may_ask_again)
{
  Per_cpu_data::init_offsets();
  area_budget = 0;
  EXPECT_FALSE(Per_cpu_data::alloc(Cpu_number(1)));
  EXPECT_FALSE(Per_cpu_data::has_area(Cpu_number(1)));
  area_budget = 1;
  EXPECT_TRUE(Per_cpu_data::alloc(Cpu_number(1)));
  EXPECT_TRUE(Per_cpu_data::has_area(Cpu_number(1)));
}

TEST_F(Per_cpu_test, each_cpu_reaches_its_own_zeroed_copy)
{
  Per_cpu_data::init_offsets();
  Per_cpu_data::alloc(Cpu_number::boot_cpu());
  section.counter.cpu(Cpu_number::boot_cpu()) = 7;
  ASSERT_TRUE(Per_cpu_data::alloc(Cpu_number(1)));
  ASSERT_TRUE(Per_cpu_data::alloc(Cpu_number(2)));

  EXPECT_EQ(&section.counter.cpu(Cpu_number::boot_cpu()),
            reinterpret_cast<Mword *>(&section.counter));
  EXPECT_EQ(reinterpret_cast<char *>(&section.other.cpu(Cpu_number(2))),
            static_cast<char *>(areas[1]) + offsetof(Section, other));
  EXPECT_EQ(section.counter.cpu(Cpu_number(1)), 0u);   // the areas came back filled with 0xa5

  section.counter.cpu(Cpu_number(1)) = 11;
  running_cpu = Cpu_number(2);
  section.counter.current() = 22;
  EXPECT_EQ(section.counter.cpu(Cpu_number::boot_cpu()), 7u);
  EXPECT_EQ(section.counter.cpu(Cpu_number(1)), 11u);
  EXPECT_EQ(section.counter.cpu(Cpu_number(2)), 22u);
}

TEST_F(Per_cpu_test, the_28th_constructor_stops_the_kernel)
{
  for (unsigned i = 0; i < Per_cpu_data::Max_ctors; ++i)
    Per_cpu_data::add_ctor(Per_cpu_data::nop_ctor, &section.other);
  EXPECT_EQ(Per_cpu_data::ctor_count(), 27u);
  EXPECT_EQ(stop_text([] { Per_cpu_data::add_ctor(Per_cpu_data::nop_ctor, &section.other); }),
            "Panic: out of per_cpu_ctor_space");
  EXPECT_EQ(Per_cpu_data::ctor_count(), 27u);
}

// Constructors of the early range run for a further CPU before its thread exists;
// later ones once it runs; the boot CPU gets the late start-up entry instead.
TEST_F(Per_cpu_test, constructors_run_in_order_on_either_side_of_the_late_mark)
{
  Per_cpu_data::add_ctor(record<1>, &section.counter);
  Per_cpu_data::add_ctor(record<2>, &section.timer);
  Per_cpu_data::set_late_ctor_mark();
  Per_cpu_data::add_ctor(record<3>, &section.other);
  EXPECT_EQ(Per_cpu_data::late_ctor_mark(), 2u);

  Per_cpu_data::run_early_ctors(Cpu_number(3));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tag, 1);
  EXPECT_EQ(calls[0].obj, &section.counter);
  EXPECT_EQ(calls[0].cpu, 3u);
  EXPECT_EQ(calls[1].tag, 2);
  EXPECT_EQ(calls[1].obj, &section.timer);

  calls.clear();
  Per_cpu_data::run_ctors(Cpu_number(3));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 3);
  EXPECT_EQ(calls[0].obj, &section.other);
  EXPECT_EQ(calls[0].cpu, 3u);
  EXPECT_EQ(late_entries, 0u);

  calls.clear();
  Per_cpu_data::run_ctors(Cpu_number::boot_cpu());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(late_entries, 1u);
}

TEST_F(Per_cpu_test, construct_all_builds_the_boot_copy_now_and_every_other_later)
{
  Per_cpu_data::init_offsets();
  Per_cpu_data::alloc(Cpu_number::boot_cpu());
  section.timer.construct_all();
  Per_cpu_data::set_late_ctor_mark();
  EXPECT_EQ(section.timer.cpu(Cpu_number::boot_cpu()).interval, 62500u);

  ASSERT_TRUE(Per_cpu_data::alloc(Cpu_number(4)));
  EXPECT_EQ(section.timer.cpu(Cpu_number(4)).interval, 0u);
  Per_cpu_data::run_early_ctors(Cpu_number(4));
  EXPECT_EQ(section.timer.cpu(Cpu_number(4)).interval, 62500u);
  EXPECT_FALSE(section.timer.cpu(Cpu_number(4)).armed);
}

// A thread's block is 4 KiB with its context (interface pointer, state, cpu) at the
// bottom. The boot stack holds no context: whatever lies at its 4 KiB bases, the
// code on it runs on the boot CPU.
TEST_F(Per_cpu_test, the_current_cpu_comes_from_the_thread_block_or_is_the_boot_cpu)
{
  struct alignas(4096) Block { Mword w[1024]; };
  static Block thread, stacks[3];   // two of boot stack, then what follows it
  thread.w[1] = 0x12;        // state
  thread.w[2] = 5;           // cpu
  for (Block &b : stacks)
    std::memset(&b, 0xee, sizeof(b));
  Address lo = reinterpret_cast<Address>(&stacks[0]);
  Address hi = lo + 2 * sizeof(Block);
  Address t = reinterpret_cast<Address>(&thread);

  for (Address sp : { t + 64, t + 2048, t + 4092 })
    EXPECT_EQ(Current_cpu::of_stack(sp, lo, hi).value(), 5u) << std::hex << sp;
  for (Address sp : { lo, lo + 4096, hi - 4, hi })
    EXPECT_EQ(Current_cpu::of_stack(sp, lo, hi), Cpu_number::boot_cpu()) << std::hex << sp;
}

} // namespace

namespace Per_cpu_binding {
Address section_start() { return reinterpret_cast<Address>(&section); }
Mword section_size() { return sizeof(Section); }
void *alloc_area(Mword size)
{
  area_requests.push_back(size);
  if (area_budget-- <= 0)
    return nullptr;
  void *a = std::aligned_alloc(1024, (size + 1023) & ~1023u);
  std::memset(a, 0xa5, size);
  areas.push_back(a);
  return a;
}
}

Cpu_number current_cpu() { return running_cpu; }

namespace Init_calls { void run_late() { ++late_entries; } }
