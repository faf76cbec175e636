// The thread library's synchronisation on host threads: which waiter an unlock wakes,
// the mutex kinds, conditions with and without a deadline and their cancelled waiters,
// semaphores, keys, and the priorities the policies give.
#include "fake_thread_ops.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A host thread that runs as a thread of the library with its own descriptor.
struct Thread {
  Pt_descr_rec descr;
  std::thread t;
  Thread(int priority, std::function<void(Pt_descr)> body) {
    descr.p_priority = priority;
    t = std::thread([this, body] {
      Fake_threads::become(&descr);
      body(&descr);
    });
  }
  ~Thread() {
    if (t.joinable())
      t.join();
  }
};

struct Main_thread : ::testing::Test {
  Pt_descr_rec self;
  void SetUp() override {
    Fake_threads::become(&self);
    Fake_threads::reset_counts();
  }
};

// Waits until a new waiter has changed the lock's status word.
void wait_queued(Pt_fastlock &lock, long before) {
  while (__atomic_load_n(&lock.__status, __ATOMIC_SEQ_CST) == before)
    std::this_thread::yield();
}

Pt_mutex mutex_of(int kind) {
  Pt_mutexattr attr;
  pt_mutexattr_init(&attr);
  pt_mutexattr_settype(&attr, kind);
  Pt_mutex m;
  pt_mutex_init(&m, &attr);
  return m;
}

timespec in(std::chrono::milliseconds ms) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long ns = now.tv_nsec + ms.count() * 1000000LL;
  return timespec{time_t(now.tv_sec + ns / 1000000000), long(ns % 1000000000)};
}

struct Order_case {
  const char *what;
  std::vector<int> priorities;  // in order of arrival
  std::vector<int> woken;       // indexes of the waiters in order of waking
};

const Order_case order_cases[] = {
    {"higher priority first", {5, 10}, {1, 0}},
    {"equals: the longest waiter first", {7, 7, 7}, {0, 1, 2}},
    {"mixed", {3, 9, 1, 9}, {1, 3, 0, 2}},
};

// Locks with the kind's lock, holds it until all waiters are queued, and records the
// order in which they get it.
void check_wake_order(int kind) {
  for (const Order_case &c : order_cases) {
    Pt_mutex m = mutex_of(kind);
    ASSERT_EQ(pt_mutex_lock(&m), 0);
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<std::unique_ptr<Thread>> waiters;
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      long before = m.__m_lock.__status;
      waiters.emplace_back(new Thread(c.priorities[i], [&, i](Pt_descr) {
        EXPECT_EQ(pt_mutex_lock(&m), 0);
        {
          std::lock_guard<std::mutex> g(order_lock);
          order.push_back(int(i));
        }
        EXPECT_EQ(pt_mutex_unlock(&m), 0);
      }));
      wait_queued(m.__m_lock, before);
    }
    EXPECT_EQ(pt_mutex_unlock(&m), 0);
    waiters.clear();
    EXPECT_EQ(order, c.woken) << c.what << ", kind " << kind;
    EXPECT_EQ(m.__m_lock.__status, 0) << c.what;
  }
}

TEST_F(Main_thread, AnUnlockWakesTheHighestPriorityThenTheLongestWaiter) {
  check_wake_order(PT_MUTEX_ADAPTIVE_NP);    // the internal lock
  check_wake_order(PT_MUTEX_FAST_NP);        // the wait-node lock
  check_wake_order(PT_MUTEX_RECURSIVE_NP);
  check_wake_order(PT_MUTEX_ERRORCHECK_NP);
}

TEST_F(Main_thread, UncontendedLockingNeedsNoKernel) {
  for (int kind = 0; kind < 4; ++kind) {
    Pt_mutex m = mutex_of(kind);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(pt_mutex_lock(&m), 0);
      ASSERT_EQ(pt_mutex_unlock(&m), 0);
    }
  }
  EXPECT_EQ(Fake_threads::suspends(), 0);
  EXPECT_EQ(Fake_threads::restarts(), 0);
}

TEST_F(Main_thread, EveryKindExcludesUnderContention) {
  pt_initialized = 1;  // with adaptive spinning
  for (int kind = 0; kind < 4; ++kind) {
    Pt_mutex m = mutex_of(kind);
    long counter = 0;
    {
      std::vector<std::unique_ptr<Thread>> ts;
      for (int t = 0; t < 4; ++t)
        ts.emplace_back(new Thread(2 + t, [&](Pt_descr) {
          for (int i = 0; i < 20000; ++i) {
            pt_mutex_lock(&m);
            long v = counter;
            if (i % 64 == 0)
              std::this_thread::yield();
            counter = v + 1;
            pt_mutex_unlock(&m);
          }
        }));
    }
    EXPECT_EQ(counter, 80000) << "kind " << kind;
    EXPECT_EQ(pt_mutex_destroy(&m), 0);
  }
  pt_initialized = 0;
}

TEST_F(Main_thread, MutexKindsAnswerAsTheirKindSays) {
  Pt_mutexattr attr;
  pt_mutexattr_init(&attr);
  Pt_mutex rec, chk, fast, bad;
  pt_mutexattr_settype(&attr, PT_MUTEX_RECURSIVE_NP);
  pt_mutex_init(&rec, &attr);
  pt_mutexattr_settype(&attr, PT_MUTEX_ERRORCHECK_NP);
  pt_mutex_init(&chk, &attr);
  pt_mutex_init(&fast, nullptr);
  pt_mutex_init(&bad, nullptr);
  bad.__m_kind = 7;
  EXPECT_EQ(pt_mutexattr_settype(&attr, 4), EINVAL);

  // Recursive: three locks need three unlocks; a fourth unlock is refused.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(pt_mutex_lock(&rec), 0);
  EXPECT_EQ(pt_mutex_destroy(&rec), EBUSY);
  // Error-checking: a second lock by the owner is refused.
  ASSERT_EQ(pt_mutex_lock(&chk), 0);
  EXPECT_EQ(pt_mutex_lock(&chk), EDEADLK);
  EXPECT_EQ(pt_mutex_destroy(&chk), EBUSY);
  ASSERT_EQ(pt_mutex_lock(&fast), 0);
  {
    Thread other(2, [&](Pt_descr) {
      EXPECT_EQ(pt_mutex_trylock(&rec), EBUSY);
      EXPECT_EQ(pt_mutex_unlock(&rec), EPERM);
      EXPECT_EQ(pt_mutex_trylock(&chk), EBUSY);
      EXPECT_EQ(pt_mutex_unlock(&chk), EPERM);
      EXPECT_EQ(pt_mutex_trylock(&fast), EBUSY);
    });
  }
  for (int i = 0; i < 3; ++i) {
    Thread other(2, [&](Pt_descr) { EXPECT_EQ(pt_mutex_trylock(&rec), EBUSY) << i; });
    other.t.join();
    ASSERT_EQ(pt_mutex_unlock(&rec), 0);
  }
  EXPECT_EQ(pt_mutex_unlock(&rec), EPERM);
  {
    Thread other(2, [&](Pt_descr) {
      EXPECT_EQ(pt_mutex_trylock(&rec), 0);
      EXPECT_EQ(pt_mutex_unlock(&rec), 0);
    });
  }
  EXPECT_EQ(pt_mutex_unlock(&chk), 0);
  EXPECT_EQ(pt_mutex_unlock(&chk), EPERM);
  EXPECT_EQ(pt_mutex_unlock(&fast), 0);
  for (Pt_mutex *m : {&rec, &chk, &fast})
    EXPECT_EQ(pt_mutex_destroy(m), 0);
  EXPECT_EQ(pt_mutex_lock(&bad), EINVAL);
  EXPECT_EQ(pt_mutex_trylock(&bad), EINVAL);
  EXPECT_EQ(pt_mutex_unlock(&bad), EINVAL);
  EXPECT_EQ(pt_mutex_destroy(&bad), EINVAL);

  // A condition wait with an error-checking mutex the caller does not hold.
  Pt_cond cond;
  pt_cond_init(&cond, nullptr);
  EXPECT_EQ(pt_cond_wait(&cond, &chk), EINVAL);
}

TEST_F(Main_thread, BroadcastWakesEveryWaiterInPriorityOrder) {
  Pt_mutex m = PT_MUTEX_INITIALIZER;
  Pt_cond cond = PT_COND_INITIALIZER;
  bool go = false;
  std::atomic<int> waiting{0};
  std::mutex order_lock;
  std::vector<int> order;
  {
    std::vector<std::unique_ptr<Thread>> ts;
    for (int prio : {3, 8, 5}) {
      ts.emplace_back(new Thread(prio, [&, prio](Pt_descr) {
        pt_mutex_lock(&m);
        ++waiting;
        while (!go)
          EXPECT_EQ(pt_cond_wait(&cond, &m), 0);
        {
          std::lock_guard<std::mutex> g(order_lock);
          order.push_back(prio);
        }
        pt_mutex_unlock(&m);
      }));
      while (waiting.load() < int(ts.size()))
        std::this_thread::yield();
    }
    pt_mutex_lock(&m);  // every waiter is inside the wait now
    go = true;
    // The waiting list is ordered by priority.
    ASSERT_NE(cond.__c_waiting, nullptr);
    EXPECT_EQ(cond.__c_waiting->p_priority, 8);
    pt_mutex_unlock(&m);
    EXPECT_EQ(pt_cond_broadcast(&cond), 0);
  }
  EXPECT_EQ(order.size(), 3u);
  EXPECT_EQ(cond.__c_waiting, nullptr);
}

TEST_F(Main_thread, ATimedWaitTimesOutOnTimeOrWakesOnBroadcast) {
  Pt_mutex m = PT_MUTEX_INITIALIZER;
  Pt_cond cond = PT_COND_INITIALIZER;
  pt_mutex_lock(&m);
  auto start = std::chrono::steady_clock::now();
  timespec deadline = in(100ms);
  EXPECT_EQ(pt_cond_timedwait(&cond, &m, &deadline), ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);
  EXPECT_EQ(cond.__c_waiting, nullptr) << "a timed-out waiter leaves the queue";
  EXPECT_EQ(m.__m_lock.__status, 1) << "the mutex is held again";
  timespec bad{0, 1000000000};
  EXPECT_EQ(pt_cond_timedwait(&cond, &m, &bad), EINVAL);
  pt_mutex_unlock(&m);

  bool go = false;
  int result = -1;
  {
    Thread waiter(2, [&](Pt_descr) {
      pt_mutex_lock(&m);
      timespec far = in(10000ms);
      while (!go && result != ETIMEDOUT)
        result = pt_cond_timedwait(&cond, &m, &far);
      pt_mutex_unlock(&m);
    });
    while (!__atomic_load_n(&cond.__c_waiting, __ATOMIC_SEQ_CST))
      std::this_thread::yield();
    pt_mutex_lock(&m);
    go = true;
    pt_mutex_unlock(&m);
    start = std::chrono::steady_clock::now();
    pt_cond_broadcast(&cond);
  }
  EXPECT_EQ(result, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);

  // A waiter that times out while a signal picks it leaves no wake-up behind.
  for (int i = 0; i < 50; ++i) {
    Thread waiter(2, [&](Pt_descr self) {
      pt_mutex_lock(&m);
      timespec soon = in(1ms);
      pt_cond_timedwait(&cond, &m, &soon);
      pt_mutex_unlock(&m);
      // No surplus restart is left in the semaphore: a short timed suspend times out.
      timespec now = in(2ms);
      EXPECT_FALSE(pt_timedsuspend(self, &now)) << i;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(900 + 10 * i));
    pt_cond_signal(&cond);
  }
}

// What a condition wait that ended its thread answers here.
constexpr int Ended = -2;

int ended_or(const std::function<int()> &wait) {
  try {
    return wait();
  } catch (const Fake_threads::Exited &e) {
    EXPECT_EQ(e.result, PT_CANCELED);
    return Ended;
  }
}

bool queued_on(Pt_cond &cond, Pt_descr th, Pt_descr self) {
  pt_lock(&cond.__c_lock, self);
  bool found = false;
  for (Pt_descr w = cond.__c_waiting; w; w = w->p_nextwaiting)
    found |= w == th;
  pt_unlock(&cond.__c_lock);
  return found;
}

void until(const std::function<bool()> &done) {
  while (!done())
    std::this_thread::yield();
}

// A cancellation takes a sleeping waiter off the queue and restarts it once: the waiter
// ends, and its restart is not left behind for the thread's next wait.
TEST_F(Main_thread, ACancelledWaiterEndsAndKeepsNoRestart) {
  for (bool timed : {false, true}) {
    Pt_mutex m = PT_MUTEX_INITIALIZER;
    Pt_cond cond = PT_COND_INITIALIZER;
    int result = 0, kept = -1;
    Thread w(2, [&](Pt_descr self) {
      pt_mutex_lock(&m);
      timespec far = in(10000ms);
      result = ended_or([&] { return timed ? pt_cond_timedwait(&cond, &m, &far)
                                           : pt_cond_wait(&cond, &m); });
      pt_mutex_unlock(&m);
      kept = Fake_threads::kept_restarts(self);
    });
    until([&] { return queued_on(cond, &w.descr, &self) && Fake_threads::asleep(&w.descr); });
    w.descr.p_canceled = 1;
    pt_cond_cancel_waiter(&self, &w.descr);
    w.t.join();
    EXPECT_EQ(result, Ended) << "timed " << timed;
    EXPECT_EQ(kept, 0) << "timed " << timed;
    EXPECT_EQ(cond.__c_waiting, nullptr);
  }
}

// The cancel lands while a signal is under way: the signaller has taken waiter A off the
// queue but not woken it yet, and A runs on to see its cancellation. A ends, and the
// signal still reaches the other waiter B; no thread keeps a restart.
//
// Each side is held at that point by a restart it gives: A's unlock of the mutex
// restarts H, which waits for the mutex; the signaller's unlock of the condition's lock
// restarts C, which waits for that lock.
TEST_F(Main_thread, ACancelDuringASignalLosesNeitherTheSignalNorARestart) {
  Pt_mutex m = PT_MUTEX_INITIALIZER;
  Pt_cond cond = PT_COND_INITIALIZER;
  std::atomic<bool> a_holds{false}, h_queued{false}, a_held{false}, a_go{false};
  std::atomic<bool> s_held{false}, s_go{false}, a_waited{false};
  int a_result = 0, b_result = -1;

  Thread b(5, [&](Pt_descr) {
    pt_mutex_lock(&m);
    b_result = ended_or([&] { return pt_cond_wait(&cond, &m); });
    pt_mutex_unlock(&m);
  });
  until([&] { return queued_on(cond, &b.descr, &self); });

  Thread a(10, [&](Pt_descr) {
    pt_mutex_lock(&m);
    a_holds = true;
    until([&] { return h_queued.load(); });
    a_result = ended_or([&] { return pt_cond_wait(&cond, &m); });
    a_waited = true;
    pt_mutex_unlock(&m);
  });
  until([&] { return a_holds.load(); });
  long before = m.__m_lock.__status;
  Thread h(2, [&](Pt_descr) {
    pt_mutex_lock(&m);
    pt_mutex_unlock(&m);
  });
  Fake_threads::on_restart(&h.descr, [&] {
    a_held = true;  // A is queued on the condition and has let the mutex go
    until([&] { return a_go.load(); });
  });
  wait_queued(m.__m_lock, before);
  h_queued = true;
  until([&] { return a_held.load(); });

  // The signaller queues on the condition's lock ahead of C and gets it first.
  pt_lock(&cond.__c_lock, &self);
  Thread s(9, [&](Pt_descr) { EXPECT_EQ(pt_cond_signal(&cond), 0); });
  wait_queued(cond.__c_lock, 1);
  before = cond.__c_lock.__status;
  Thread c(1, [&](Pt_descr d) {
    pt_lock(&cond.__c_lock, d);
    pt_unlock(&cond.__c_lock);
  });
  Fake_threads::on_restart(&c.descr, [&] {
    s_held = true;  // A is off the queue, its wake-up not given yet
    until([&] { return s_go.load(); });
  });
  wait_queued(cond.__c_lock, before);
  pt_unlock(&cond.__c_lock);
  until([&] { return s_held.load(); });
  ASSERT_FALSE(queued_on(cond, &a.descr, &self));

  a.descr.p_canceled = 1;
  pt_cond_cancel_waiter(&self, &a.descr);
  a_go = true;
  // A decides: it ends at once, or sleeps until the signaller's restart.
  until([&] { return a_waited.load() || Fake_threads::asleep(&a.descr); });
  s_go = true;
  for (Thread *t : {&s, &c, &h, &a})
    t->t.join();

  EXPECT_EQ(a_result, Ended);
  bool const b_woken = !queued_on(cond, &b.descr, &self);
  EXPECT_TRUE(b_woken) << "the signal went with the cancelled waiter";
  if (!b_woken)
    pt_cond_broadcast(&cond);
  b.t.join();
  EXPECT_EQ(b_result, 0);
  for (Thread *t : {&a, &b, &s, &c, &h})
    EXPECT_EQ(Fake_threads::kept_restarts(&t->descr), 0) << "priority " << t->descr.p_priority;
}

TEST_F(Main_thread, SemaphoresHandOverPostsAndTimeOut) {
  Pt_sem sem;
  ASSERT_EQ(pt_sem_init(&sem, 0, 0), 0);
  EXPECT_EQ(pt_sem_trywait(&sem), -1);
  EXPECT_EQ(errno, EAGAIN);
  timespec deadline = in(50ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pt_sem_timedwait(&sem, &deadline), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(sem.__sem_waiting, nullptr);

  std::vector<int> order;
  std::mutex order_lock;
  {
    std::vector<std::unique_ptr<Thread>> ts;
    for (int prio : {4, 9}) {
      Pt_descr before = sem.__sem_waiting;
      ts.emplace_back(new Thread(prio, [&, prio](Pt_descr) {
        EXPECT_EQ(pt_sem_wait(&sem), 0);
        std::lock_guard<std::mutex> g(order_lock);
        order.push_back(prio);
      }));
      while (__atomic_load_n(&sem.__sem_waiting, __ATOMIC_SEQ_CST) == before)
        std::this_thread::yield();
    }
    EXPECT_EQ(pt_sem_post(&sem), 0);
    while (true) {
      std::lock_guard<std::mutex> g(order_lock);
      if (order.size() == 1)
        break;
    }
    EXPECT_EQ(pt_sem_post(&sem), 0);
  }
  EXPECT_EQ(order, (std::vector<int>{9, 4}));
  int v = -1;
  pt_sem_getvalue(&sem, &v);
  EXPECT_EQ(v, 0) << "a post to a waiter does not count up";

  sem.__sem_value = PT_SEM_VALUE_MAX;
  EXPECT_EQ(pt_sem_post(&sem), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(pt_sem_init(&sem, 0, 0x80000000u), -1);
}

TEST_F(Main_thread, OnceRunsTheRoutineOnceForRacingThreads) {
  static std::atomic<int> runs;
  static Pt_once once;
  once = 0;
  runs = 0;
  {
    std::vector<std::unique_ptr<Thread>> ts;
    for (int t = 0; t < 6; ++t)
      ts.emplace_back(new Thread(2, [](Pt_descr) {
        pt_once(&once, [] {
          std::this_thread::sleep_for(5ms);
          ++runs;
        });
        EXPECT_EQ(runs.load(), 1) << "no thread returns before the routine is done";
      }));
  }
  EXPECT_EQ(runs.load(), 1);
}

int destructor_calls;
Pt_key again_key;
void set_again(void *v) {
  ++destructor_calls;
  pt_setspecific(again_key, v);  // a new value: the destructor runs in the next pass
}

TEST_F(Main_thread, KeyDestructorsRunUpToFourPasses) {
  ASSERT_EQ(pt_key_create(&again_key, set_again), 0);
  Pt_key plain;
  ASSERT_EQ(pt_key_create(&plain, nullptr), 0);
  EXPECT_NE(plain, again_key);
  EXPECT_EQ(pt_getspecific(again_key), nullptr);
  int x = 1;
  ASSERT_EQ(pt_setspecific(again_key, &x), 0);
  ASSERT_EQ(pt_setspecific(plain, &x), 0);
  {
    Thread other(2, [&](Pt_descr) {
      EXPECT_EQ(pt_getspecific(again_key), nullptr) << "values are per thread";
    });
  }
  EXPECT_EQ(pt_getspecific(again_key), &x);
  destructor_calls = 0;
  pt_run_key_destructors(&self);
  EXPECT_EQ(destructor_calls, PT_DESTRUCTOR_ITERATIONS);
  for (void **block : self.p_specific)
    EXPECT_EQ(block, nullptr);
  EXPECT_EQ(pt_key_delete(plain), 0);
  EXPECT_EQ(pt_key_delete(plain), EINVAL);
  EXPECT_EQ(pt_setspecific(plain, &x), EINVAL);
  EXPECT_EQ(pt_key_delete(100000), EINVAL);
  EXPECT_EQ(pt_key_delete(again_key), 0);
}

int destroyed;
void count_destroyed(void *) { ++destroyed; }

// A key's number is taken again once it is deleted; the values threads held under the
// old key are neither the new key's values nor handed to its destructor.
TEST_F(Main_thread, AKeyMadeAgainSeesNoValueOfTheDeletedOne) {
  Pt_descr_rec other;
  int x = 1, y = 2;
  Pt_key old_key, new_key;
  ASSERT_EQ(pt_key_create(&old_key, count_destroyed), 0);
  ASSERT_EQ(pt_setspecific(old_key, &x), 0);
  Fake_threads::become(&other);
  ASSERT_EQ(pt_setspecific(old_key, &y), 0);
  Fake_threads::become(&self);
  ASSERT_EQ(pt_key_delete(old_key), 0);
  ASSERT_EQ(pt_key_create(&new_key, count_destroyed), 0);
  ASSERT_EQ(new_key, old_key) << "the deleted key's number is used again";

  EXPECT_EQ(pt_getspecific(new_key), nullptr);
  Fake_threads::become(&other);
  EXPECT_EQ(pt_getspecific(new_key), nullptr) << "nor in a thread that set the old key";
  Fake_threads::become(&self);
  destroyed = 0;
  pt_run_key_destructors(&other);
  EXPECT_EQ(destroyed, 0) << "the old key's value went to the new key's destructor";

  ASSERT_EQ(pt_setspecific(new_key, &y), 0);
  EXPECT_EQ(pt_getspecific(new_key), &y);
  pt_run_key_destructors(&self);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(pt_key_delete(new_key), 0);
}

TEST(ThreadAttributes, PolicyPrioritiesAndLimits) {
  struct Row { int policy, asked, manager_policy, priority; };
  const Row rows[] = {
      {0, 10, 6, 2},   {2, 10, 6, 74}, {2, 200, 6, 255}, {2, 255, 6, 255}, {5, 10, 6, 1},
      {6, 10, 6, 10},  {1, 10, 6, -1}, {3, 10, 6, -1},   {4, 10, 6, -1},   {7, 10, 6, -1},
      {-1, 10, 3, -1}, {-1, 10, 4, 2},
  };
  for (const Row &r : rows)
    EXPECT_EQ(pt_priority_for_policy(r.policy, r.asked, r.manager_policy), r.priority)
        << "policy " << r.policy << " asked " << r.asked;

  Pt_attr a;
  pt_attr_init(&a);
  EXPECT_EQ(a.__stacksize, 0x1ff000u);
  EXPECT_EQ(a.__guardsize, 4096u);
  EXPECT_EQ(a.__cpu_set[0], 0xff000000u);
  EXPECT_EQ(a.__cpu_set[1], 1u);
  EXPECT_EQ(pt_attr_setstacksize(&a, 0x3fff), EINVAL);
  EXPECT_EQ(pt_attr_setstacksize(&a, 0x4000), 0);
  EXPECT_EQ(pt_attr_setstacksize(&a, 0x1ff001), EINVAL);
  Pt_sched_param p{0};
  EXPECT_EQ(pt_attr_setschedparam(&a, &p), EINVAL);
  p.sched_priority = 256;
  EXPECT_EQ(pt_attr_setschedparam(&a, &p), EINVAL);
  p.sched_priority = 255;
  EXPECT_EQ(pt_attr_setschedparam(&a, &p), 0);
  for (int policy : {0, 1, 2, 6})
    EXPECT_EQ(pt_attr_setschedpolicy(&a, policy), 0);
  for (int policy : {3, 4, 5, -1})
    EXPECT_EQ(pt_attr_setschedpolicy(&a, policy), EINVAL);
  EXPECT_EQ(pt_attr_setinheritsched(&a, 2), EINVAL);
}

}  // namespace
