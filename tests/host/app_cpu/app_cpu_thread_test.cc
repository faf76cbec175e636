// Creating a further CPU's thread: a new CPU gets a charged block and a thread
// placed on it, a CPU coming back takes up its recorded thread, and running out of
// quota or memory stops the kernel without leaving a charge behind.
#include <gtest/gtest.h>
#include <new>
#include "core/app_cpu_thread.h"
#include "fakes/fakes.h"

namespace {

struct Fake_thread
{
  Cpu_number cpu = Cpu_number::nil();
};

struct Fake_env
{
  Fake_thread *rec = nullptr;
  bool quota_left = true;
  bool memory_left = true;
  int charged = 0;          // net charge of the root quota
  int blocks = 0;
  alignas(Fake_thread) unsigned char block[sizeof(Fake_thread)];

  Fake_thread *recorded(Cpu_number) { return rec; }
  bool charge()
  {
    if (!quota_left)
      return false;
    ++charged;
    return true;
  }
  void refund() { --charged; }
  void *alloc_block()
  {
    if (!memory_left)
      return nullptr;
    ++blocks;
    return block;
  }
  Fake_thread *construct(void *b) { return new (b) Fake_thread; }
  void place(Fake_thread *t, Cpu_number c) { t->cpu = c; }
};

Fake_thread *create(Fake_env &env, unsigned cpu, bool is_new)
{
  return App_cpu_thread_create::create<Fake_thread>(env, Cpu_number(cpu), is_new);
}

TEST(App_cpu_thread_create, a_new_cpu_gets_a_charged_thread_placed_on_it)
{
  Fake::reset();
  Fake_env env;
  Fake_thread *t = create(env, 2, true);
  EXPECT_EQ(static_cast<void *>(t), static_cast<void *>(env.block));
  EXPECT_EQ(t->cpu.value(), 2u);
  EXPECT_EQ(env.charged, 1);
  EXPECT_EQ(env.blocks, 1);
}

TEST(App_cpu_thread_create, a_cpu_coming_back_takes_up_its_thread)
{
  Fake::reset();
  Fake_env env;
  Fake_thread old;
  old.cpu = Cpu_number(3);
  env.rec = &old;
  EXPECT_EQ(create(env, 3, false), &old);
  EXPECT_EQ(env.charged, 0);
  EXPECT_EQ(env.blocks, 0);
}

TEST(App_cpu_thread_create, failures_stop_the_kernel_and_leave_no_charge)
{
  struct Case
  {
    char const *name;
    bool quota_left, memory_left, is_new;
  } const cases[] = {
    { "no quota", false, true, true },
    { "no block", true, false, true },
    { "resume without a recorded thread", true, true, false },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.name);
      Fake::reset();
      Fake_env env;
      env.quota_left = c.quota_left;
      env.memory_left = c.memory_left;
      EXPECT_THROW(create(env, 1, c.is_new), Fake::Kernel_stop);
      EXPECT_EQ(env.charged, 0);
      EXPECT_EQ(env.blocks, 0);
    }
}

} // namespace
