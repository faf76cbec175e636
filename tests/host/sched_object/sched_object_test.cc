// The scheduler object's protocol: CPU-set decoding, Info and Idle_time, and the
// checks and CPU choice of Run_thread, on simulated CPUs.
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include "core/sched/sched_context.h"
#include "fakes/fakes.h"
#include "objects/services/scheduler.h"

namespace {

struct Fake_thread
{
  unsigned home = 0;
  Sched_context sc;   // where the parameters land when the thread stays home
};

struct Migration
{
  Fake_thread *t;
  unsigned cpu;
  Sched_param p;
};

struct Env
{
  using Thread = Fake_thread;

  static inline std::map<Mword, Fake_thread *> threads;
  static inline Mword present = 1, online = 1;
  static inline unsigned cpu = 0;
  static inline std::vector<Migration> migrations;
  static inline std::map<unsigned, Unsigned64> idle;

  static Thread *lookup_thread(Mword index)
  {
    auto i = threads.find(index);
    return i == threads.end() ? nullptr : i->second;
  }
  static Mword present_mask() { return present; }
  static Mword online_mask() { return online; }
  static unsigned current_cpu() { return cpu; }
  static unsigned home_cpu(Thread *t) { return t->home; }
  static void migrate(Thread *t, unsigned c, Sched_param const &p)
  {
    migrations.push_back({ t, c, p });
    // What the migration does for the thread's own CPU: only the parameters.
    if (c == t->home)
      t->sc.set(p);
  }
  static Unsigned64 idle_time_us(unsigned c) { return idle[c]; }
};

using Proto = Sched_proto::Protocol<Env>;

enum : Mword { Thread_slot = 7 };

Mword err(int e) { return qb_msg_tag(-e, 0, 0, 0).raw; }

class Sched_object_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake::reset();
    Env::threads = { { Thread_slot, &thread } };
    Env::present = Env::online = 1;
    Env::cpu = 0;
    Env::migrations.clear();
    Env::idle.clear();
  }

  Mword call(std::initializer_list<Mword> words, unsigned items = 0)
  {
    unsigned n = 0;
    for (Mword w : words)
      u.mr[n++] = w;
    return Proto::op(qb_msg_tag(QB_PROTO_SCHEDULER, n - 2 * items, items, 0), &u, &u).raw;
  }

  Mword cap() const { return qb_fpage_obj(qb_cap_sel(Thread_slot), 0, QB_CAP_RIGHT_S).raw; }

  // Run_thread with the short form: {1, set, map, prio, quantum} and the thread.
  Mword run(Mword set, Mword map, Mword prio, Mword quantum)
  { return call({ Sched_proto::Op_run_thread, set, map, prio, quantum, 0x8, cap() }, 1); }

  Fake_thread thread;
  qb_utcb_t u = {};
};

TEST_F(Sched_object_test, cpu_set_decoding)
{
  struct Case
  {
    Mword set, map;
    Mword g, offset;
    unsigned selected_first;   // with every CPU available
  } const cases[] = {
    { 0, 1, 0, 0, 0 },
    { 0, 0x4, 0, 0, 2 },
    { 3, 0x1, 0, 3, 3 },                  // offset 3, granularity 1 CPU
    { (2u << 24) | 5, 0x2, 2, 4, 8 },     // low g bits of the offset are cleared
    { (30u << 24), 1, 24, 0, 0 },         // granularity capped at 24
    { 16, 1, 0, 16, Sched_proto::No_cpu },
    { 0, 0, 0, 0, Sched_proto::No_cpu },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.set);
      auto s = Sched_proto::Cpu_set::decode(c.set, c.map);
      EXPECT_EQ(s.g, c.g);
      EXPECT_EQ(s.offset, c.offset);
      EXPECT_EQ(s.first(0xffff), c.selected_first);
    }
  // Skips selected CPUs that are not available.
  EXPECT_EQ(Sched_proto::Cpu_set::decode(0, 0x6).first(0x4), 2u);
}

TEST_F(Sched_object_test, info_reports_the_started_cpus)
{
  Env::present = 0b1011;
  EXPECT_EQ(call({ Sched_proto::Op_info, 0 }), qb_msg_tag(0, 3, 0, 0).raw);
  EXPECT_EQ(u.mr[0], 0b1011u);   // whatever map was sent
  EXPECT_EQ(u.mr[1], 16u);
  EXPECT_EQ(u.mr[2], 2u);
  // Two CPUs per map bit, from CPU 0; then from offset 1.
  call({ Sched_proto::Op_info, 1u << 24 });
  EXPECT_EQ(u.mr[0], 0b11u);
  call({ Sched_proto::Op_info, 1 });
  EXPECT_EQ(u.mr[0], 0b101u);
  EXPECT_EQ(call({ Sched_proto::Op_info, 16 }), err(QB_ERANGE));
  EXPECT_EQ(call({ Sched_proto::Op_info }), err(QB_EMSGTOOSHORT));
}

TEST_F(Sched_object_test, idle_time_of_the_first_online_selected_cpu)
{
  Env::online = 0b101;
  Env::idle = { { 0, 5 }, { 2, 0x100000007ull } };
  EXPECT_EQ(call({ Sched_proto::Op_idle_time, 0, 0b110 }), qb_msg_tag(0, 2, 0, 0).raw);
  EXPECT_EQ(u.mr[0], 7u);   // CPU 1 is offline: CPU 2
  EXPECT_EQ(u.mr[1], 1u);
  EXPECT_EQ(call({ Sched_proto::Op_idle_time, 0, 0b10 }), err(QB_EINVAL));
  EXPECT_EQ(call({ Sched_proto::Op_idle_time, 16, 1 }), err(QB_EINVAL));
  EXPECT_EQ(call({ Sched_proto::Op_idle_time, 0 }), err(QB_EMSGTOOSHORT));
}

TEST_F(Sched_object_test, run_thread_argument_checks)
{
  Mword const c = cap();
  Mword const fp = 0x8;
  struct Case
  {
    char const *what;
    std::initializer_list<Mword> words;
    unsigned items;
    Mword reply;
  } const cases[] = {
    { "four words", { 1, 0, 1, 10, fp, c }, 1, err(QB_EINVAL) },
    { "no item", { 1, 0, 1, 10, 0 }, 0, err(QB_EINVAL) },
    { "empty item", { 1, 0, 1, 10, 0, 0, c }, 1, err(QB_EINVAL) },
    { "memory item", { 1, 0, 1, 10, 0, fp, 0x1010 }, 1, qb_msg_tag_from_raw(QB_MSG_TAG_ERROR).raw },
    { "not a thread", { 1, 0, 1, 10, 0, fp, qb_fpage_obj(qb_cap_sel(8), 0, 0).raw }, 1, err(QB_EINVAL) },
    { "class 0", { 1, 0, 1, 0, 0, fp, c }, 1, err(QB_EINVAL) },
    { "class -2", { 1, 0, 1, Mword(-2), 24, 0, 5, fp, c }, 1, err(QB_ERANGE) },
    { "length beyond the message", { 1, 0, 1, Mword(-1), 28, 0, 5, fp, c }, 1, err(QB_EINVAL) },
    { "length below the record", { 1, 0, 1, Mword(-1), 20, 0, 5, fp, c }, 1, err(QB_EINVAL) },
    { "fixed priority 0", { 1, 0, 1, Mword(-1), 24, 0, 0x10000, fp, c }, 1, err(QB_EINVAL) },
    { "no started cpu selected", { 1, 0, 0b10, 10, 0, fp, c }, 1, err(QB_EINVAL) },
    { "offset beyond the cpus", { 1, 16, 1, 10, 0, fp, c }, 1, err(QB_EINVAL) },
    { "short form", { 1, 0, 1, 10, 0, fp, c }, 1, 0 },
    { "fixed-priority class", { 1, 0, 1, Mword(-1), 24, 500, 7, fp, c }, 1, 0 },
  };
  for (auto const &k : cases)
    {
      SCOPED_TRACE(k.what);
      Env::migrations.clear();
      u = {};
      EXPECT_EQ(call(k.words, k.items), k.reply);
      EXPECT_EQ(Env::migrations.size(), k.reply == 0 ? 1u : 0u);
      if (k.reply == QB_MSG_TAG_ERROR)
        {
          EXPECT_EQ(u.error, Mword(QB_IPC_SEMSGOVERFLOW));
        }
    }
}

TEST_F(Sched_object_test, run_thread_on_the_own_cpu_sets_priority_and_quantum)
{
  struct Case
  {
    Mword prio, quantum;
    unsigned want_prio;
    Unsigned64 want_quantum;
  } const cases[] = { { 300, 0, 255, 10000 }, { 5, 2000, 5, 2000 } };
  for (auto const &c : cases)
    {
      EXPECT_EQ(run(0, 1, c.prio, c.quantum), 0u);
      ASSERT_FALSE(Env::migrations.empty());
      EXPECT_EQ(Env::migrations.back().cpu, 0u);
      EXPECT_EQ(thread.sc.prio(), c.want_prio);
      EXPECT_EQ(thread.sc.quantum(), c.want_quantum);
    }
  // The class form: priority in the low 16 bits, its own quantum.
  EXPECT_EQ(call({ 1, 0, 1, Mword(-1), 24, 700, 0x30009, 0x8, cap() }, 1), 0u);
  EXPECT_EQ(thread.sc.prio(), 9u);
  EXPECT_EQ(thread.sc.quantum(), 700u);
}

TEST_F(Sched_object_test, run_thread_chooses_the_cpu)
{
  Env::present = Env::online = 0b1111;
  Env::cpu = 1;
  struct Case
  {
    char const *what;
    unsigned home;
    Mword online, set, map;
    unsigned want;
  } const cases[] = {
    { "home selected and online", 2, 0b1111, 0, 0b1111, 2 },
    { "home offline: the calling cpu", 2, 0b1011, 0, 0b1111, 1 },
    { "neither: the lowest started one", 2, 0b1111, 0, 0b1000, 3 },
    { "offset and granularity", 0, 0b1111, (1u << 24) | 2, 0b1, 2 },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      thread.home = c.home;
      Env::online = c.online;
      Env::migrations.clear();
      EXPECT_EQ(run(c.set, c.map, 10, 0), 0u);
      ASSERT_EQ(Env::migrations.size(), 1u);
      EXPECT_EQ(Env::migrations[0].cpu, c.want);
    }
}

TEST_F(Sched_object_test, protocol_errors)
{
  EXPECT_EQ(Proto::op(qb_msg_tag(QB_PROTO_SCHEDULER, 0, 0, 0), &u, &u).raw, err(QB_EMSGTOOSHORT));
  EXPECT_EQ(call({ 3, 0 }), err(QB_ENOSYS));
}

} // namespace
