// Requests that are served on the sending CPU: a target homed here, a target
// without a usable home CPU, the kernel thread's local request, and a context
// handling its own queue.
#include "debugger/tbuf.h"
#include "debugger/trace_formatter.h"
#include <gtest/gtest.h>
#include <string>
#include "fakes/fakes.h"
#include "sim_cpus.h"

namespace {

struct Seen
{
  Context *target = nullptr;
  Cpu_number cpu = Cpu_number::nil();
  Mword state = 0;
  int calls = 0;
};

Seen seen;
Mword answer_with;

Mword record(Drq *, Context *target, void *)
{
  seen.target = target;
  seen.cpu = current_cpu();
  seen.state = target->state();
  ++seen.calls;
  return answer_with;
}

bool send_fn(Context *target, void *arg)
{
  record(nullptr, target, nullptr);
  return *static_cast<bool *>(arg);
}

struct Drq_local_test : ::testing::Test
{
  void SetUp() override
  {
    Sim::reset();
    seen = Seen();
    answer_with = 0;
    me = blocks.make(0);
    Sim::running[0] = me;
    // Nobody answers here: a requester that blocks would wait forever.
    Sim::on_schedule = [](Context *c) {
      ADD_FAILURE() << "the requester blocked";
      c->state_del_atomic(Thread_drq_wait);
    };
  }

  Context_blocks blocks;
  Context *me = nullptr;
};

TEST_F(Drq_local_test, send_to_a_context_homed_here_runs_at_once_and_never_blocks)
{
  Context *t = blocks.make(0, 0);
  bool result = true;
  EXPECT_TRUE(Ops::send_drq(t, send_fn, &result));
  EXPECT_EQ(seen.target, t);
  EXPECT_EQ(me->schedules, 0);
  EXPECT_FALSE(me->state() & Thread_drq_wait);
  EXPECT_FALSE(me->drq().queued());
  EXPECT_TRUE(t->drq_q().empty());
  EXPECT_TRUE(Sim::ipis.empty());
}

TEST_F(Drq_local_test, enqueue_here_executes_wakes_the_owner_and_readies_the_target)
{
  Context *t = blocks.make(0, Thread_ready);
  me->drq().func = record;
  me->state_add(Thread_drq_wait);
  answer_with = 0;
  EXPECT_TRUE(Ops::enqueue_drq(t, &me->drq()));    // t is ready and not queued
  EXPECT_EQ(seen.calls, 1);
  EXPECT_FALSE(me->state() & Thread_drq_wait);
  EXPECT_TRUE(me->state() & Thread_ready);
  EXPECT_EQ(t->head_enqueues, 1);
  EXPECT_TRUE(t->drq_q().empty());

  // Already in its ready list: not queued again, and the function's own wish counts.
  answer_with = Drq::Need_resched;
  me->state_add(Thread_drq_wait);
  EXPECT_TRUE(Ops::enqueue_drq(t, &me->drq()));
  EXPECT_EQ(t->head_enqueues, 1);
  answer_with = 0;
  me->state_add(Thread_drq_wait);
  EXPECT_FALSE(Ops::enqueue_drq(t, &me->drq()));
}

TEST_F(Drq_local_test, a_request_sees_the_change_posted_for_its_target)
{
  Context *t = blocks.make(0, Thread_receive_wait);
  t->pending_state().post(Thread_ready, Thread_receive_wait);
  me->drq().func = record;
  Ops::enqueue_drq(t, &me->drq());
  EXPECT_EQ(seen.state, Mword(Thread_ready));
  EXPECT_FALSE(t->pending_state().posted());
}

TEST_F(Drq_local_test, no_answer_requests_leave_the_owner_waiting)
{
  Context *t = blocks.make(0, 0);
  me->drq().func = record;
  me->state_add(Thread_drq_wait);
  answer_with = Drq::No_answer | Drq::Need_resched;
  EXPECT_TRUE(Ops::enqueue_drq(t, &me->drq()));
  EXPECT_TRUE(me->state() & Thread_drq_wait);
}

// No home CPU (16) or an offline one: nobody would ever serve the queue, so the
// sender serves the request itself, and a waiting sender does not wait.
TEST_F(Drq_local_test, requests_for_a_context_without_a_usable_home_cpu_run_on_the_sender)
{
  for (unsigned home : { unsigned(Cpu_number::Nil), 5u })
    {
      SCOPED_TRACE(home);
      seen = Seen();
      Context *t = blocks.make(home, Thread_dead);
      bool result = true;
      EXPECT_TRUE(Ops::send_drq(t, send_fn, &result));
      EXPECT_EQ(seen.target, t);
      EXPECT_EQ(seen.cpu, Cpu_number(0));
      EXPECT_EQ(me->schedules, 0);
      EXPECT_FALSE(me->state() & Thread_drq_wait);

      // Without waiting, as an interrupt's request is sent: runs at once too, and
      // the target, though ready now, is put in no CPU's ready queue.
      t->state_change(Thread_dead, Thread_ready);
      Drq irq_drq;
      irq_drq.func = record;
      answer_with = Drq::No_answer;
      EXPECT_FALSE(Ops::enqueue_drq(t, &irq_drq));
      EXPECT_EQ(seen.calls, 2);
      EXPECT_FALSE(irq_drq.queued());
      EXPECT_TRUE(t->drq_q().empty());
      EXPECT_EQ(t->head_enqueues, 0);
      EXPECT_TRUE(Sim::ipis.empty());
      answer_with = 0;
    }
}

TEST_F(Drq_local_test, a_state_change_for_a_context_without_a_usable_home_cpu_applies_at_once)
{
  for (unsigned home : { unsigned(Cpu_number::Nil), 5u })
    {
      Context *t = blocks.make(home, Thread_receive_wait);
      Ops::post_state_change(t, Thread_ready, Thread_receive_wait);
      EXPECT_EQ(t->state(), Mword(Thread_ready)) << home;
      EXPECT_FALSE(t->pending_state().posted());
      EXPECT_FALSE(t->pending_rq().queued());
    }
  EXPECT_TRUE(Sim::ipis.empty());
}

TEST_F(Drq_local_test, handle_drq_clears_migrate_and_resched_and_runs_the_queue)
{
  Context *a = blocks.make(0, 0);
  Context *b = blocks.make(0, 0);
  me->state_add(Thread_migrate | Thread_resched | Thread_drq_ready);
  for (Context *from : { a, b })
    {
      from->drq().func = record;
      Queue_guard g(me->drq_q());
      me->drq_q().enqueue(&from->drq());
    }
  EXPECT_TRUE(Ops::handle_drq(me));             // Thread_resched asked for it
  EXPECT_EQ(me->arrivals, 1);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(me->state() & (Thread_migrate | Thread_resched | Thread_drq_ready), 0u);
  // The answers went back through enqueue_drq; a and b are homed here, so each
  // was accepted at once.
  EXPECT_TRUE(a->state() & Thread_ready);
  EXPECT_TRUE(b->state() & Thread_ready);

  // Nothing asked for a reschedule, but the context is no longer ready.
  EXPECT_FALSE(Ops::handle_drq(me));
  me->state_del(Thread_ready);
  EXPECT_TRUE(Ops::handle_drq(me));
}

TEST_F(Drq_local_test, an_answer_wakes_the_owner_and_a_posted_block_asks_for_a_switch)
{
  me->state_add(Thread_drq_wait);
  me->state_del(Thread_ready);
  EXPECT_FALSE(Ops::execute_drq(me, &me->drq(), false));
  EXPECT_EQ(me->state() & (Thread_drq_wait | Thread_ready), Mword(Thread_ready));

  me->state_add(Thread_drq_wait);
  me->pending_state().post(0, Thread_ready);
  EXPECT_TRUE(Ops::execute_drq(me, &me->drq(), false));
  EXPECT_FALSE(me->state() & Thread_ready_mask);
}

TEST_F(Drq_local_test, kernel_context_drq_runs_in_the_cpus_kernel_thread)
{
  Context *k = blocks.make(0);
  Sim::kernel[0] = k;
  answer_with = Drq::No_answer | Drq::Need_resched;
  EXPECT_TRUE(Ops::kernel_context_drq(record, nullptr));
  EXPECT_EQ(me->kernel_requeues, 1);
  EXPECT_EQ(seen.target, k);
  EXPECT_EQ(Sim_env::local_drq(Cpu_number(0)).requester, me);
  EXPECT_FALSE(Sim_env::local_drq(Cpu_number(0)).queued());

  // From the kernel thread itself: a direct call, bit 0 of its result.
  Sim::running[0] = k;
  seen = Seen();
  EXPECT_TRUE(Ops::kernel_context_drq(record, nullptr));
  EXPECT_EQ(seen.target, k);
  answer_with = Drq::No_answer;
  EXPECT_FALSE(Ops::kernel_context_drq(record, nullptr));
}

TEST_F(Drq_local_test, delivering_needs_the_cpu_lock_and_handling_the_home_cpu)
{
  Fake::cpu.irqs_off = false;
  Context *t = blocks.make(0);
  try { Ops::enqueue_drq(t, &me->drq()); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_EQ(std::string(e.what()), "Assertion failed: cpu_lock.test()"); }

  Fake::cpu.irqs_off = true;
  Context *away = blocks.make(1);
  try { Ops::handle_drq(away); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_EQ(std::string(e.what()), "Assertion failed: check_for_current_cpu()"); }
}

TEST(Drq_trace_test, prints_kind_wait_request_target_function_and_cpu)
{
  Tb_entry e = {};
  e.at<Mword>(52) = Tb_entry_drq::Do_request;
  e.at<uint8_t>(56) = 1;
  e.at<Mword>(36) = 0x1000;
  e.at<Mword>(40) = 0x2000;
  e.at<Mword>(44) = 0x3000;
  e.at<Mword>(48) = 1;
  char buf[120];
  Tb_entry_drq::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, "do request(wait) rq=0x00003000 to ctxt=0/0x00002000 (func=0x00001000) cpu=1");
  Tb_entry_drq::debug_id_of = [](void const *, Mword *id) { *id = 0x2a; return true; };
  e.at<Mword>(52) = 9;
  e.at<uint8_t>(56) = 0;
  Tb_entry_drq::print(&e, buf, sizeof(buf));
  Tb_entry_drq::debug_id_of = nullptr;
  EXPECT_STREQ(buf, "unk(no-wait) rq=0x00003000 to ctxt=2a/0x00002000 (func=0x00001000) cpu=1");
}

TEST(Drq_trace_test, steps_of_one_request_pair_up)
{
  Trace_entry_formatter const *f = drq_log_event.formatter;
  ASSERT_TRUE(f);
  Telv_tbuf::log_event_formatter = [](unsigned type) -> Trace_entry_formatter const * {
    return type == 20 ? drq_log_event.formatter : nullptr;
  };
  auto step = [](Mword kind, Mword rq) {
    Tb_entry e = {};
    e.type = 20;
    e.at<Mword>(36) = 0x1000;
    e.at<Mword>(44) = rq;
    e.at<Mword>(52) = kind;
    return e;
  };
  Tb_entry send = step(Tb_entry_drq::Send, 0x3000), done = step(Tb_entry_drq::Done, 0x3000);
  Tb_entry other = step(Tb_entry_drq::Done, 0x4000), stranger = done;
  stranger.type = 21;
  EXPECT_EQ(f->pair_kind(send), 2u);
  EXPECT_EQ(f->pair_kind(done), 255u);
  EXPECT_EQ(f->pair_match(send, done), 255u);
  EXPECT_EQ(f->pair_match(done, step(Tb_entry_drq::Do_request, 0x3000)), 4u);
  EXPECT_EQ(f->pair_match(send, other), 0u);       // another request
  EXPECT_EQ(f->pair_match(send, stranger), 0u);    // another event
  Telv_tbuf::log_event_formatter = nullptr;
}

} // namespace
