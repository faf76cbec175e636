#include "fake_thread_ops.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Sem {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  int sleepers = 0;
};

std::mutex table_lock;
std::map<Pt_descr, Sem> table;
thread_local Pt_descr current;
std::atomic<long> suspend_count, restart_count;
std::map<Pt_descr, std::function<void()>> restart_hooks;

Sem &sem_of(Pt_descr d) {
  std::lock_guard<std::mutex> g(table_lock);
  return table[d];
}

}  // namespace

namespace Fake_threads {

void become(Pt_descr_rec *d) { current = d; }
long suspends() { return suspend_count; }
long restarts() { return restart_count; }
void reset_counts() { suspend_count = restart_count = 0; }

void on_restart(Pt_descr target, std::function<void()> hook) {
  std::lock_guard<std::mutex> g(table_lock);
  restart_hooks[target] = std::move(hook);
}

bool asleep(Pt_descr d) {
  Sem &s = sem_of(d);
  std::lock_guard<std::mutex> g(s.m);
  return s.sleepers > 0 && s.count == 0;
}

int kept_restarts(Pt_descr d) {
  Sem &s = sem_of(d);
  std::lock_guard<std::mutex> g(s.m);
  return s.count;
}

}  // namespace Fake_threads

Pt_descr pt_self() { return current; }

void pt_suspend(Pt_descr self) {
  ++suspend_count;
  Sem &s = sem_of(self);
  std::unique_lock<std::mutex> g(s.m);
  ++s.sleepers;
  s.cv.wait(g, [&] { return s.count > 0; });
  --s.sleepers;
  --s.count;
}

bool pt_timedsuspend(Pt_descr self, const struct timespec *abstime) {
  ++suspend_count;
  Sem &s = sem_of(self);
  auto until = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(abstime->tv_sec) + std::chrono::nanoseconds(abstime->tv_nsec)));
  std::unique_lock<std::mutex> g(s.m);
  ++s.sleepers;
  bool restarted = s.cv.wait_until(g, until, [&] { return s.count > 0; });
  --s.sleepers;
  if (!restarted)
    return false;
  --s.count;
  return true;
}

void pt_restart(Pt_descr th) {
  ++restart_count;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = restart_hooks.find(th);
    if (it != restart_hooks.end()) {
      hook = std::move(it->second);
      restart_hooks.erase(it);
    }
  }
  if (hook)
    hook();
  Sem &s = sem_of(th);
  {
    std::lock_guard<std::mutex> g(s.m);
    ++s.count;
  }
  s.cv.notify_all();
}

void pt_yield() { std::this_thread::yield(); }

void pt_nanosleep(long ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

void pt_exit_thread(void *result) { throw Fake_threads::Exited{result}; }
