#pragma once
// The descriptor table's lock. A thread that looks a descriptor up takes its
// reference under it, so that another thread's close cannot free the file in
// between. On the board it is a lock of the C library's kind (the thread library's
// mutex, which the exiting thread no longer takes once the other threads are
// stopped, so a thread stopped while holding it does not hold up the exit); on the
// host a pthread mutex.
#if __has_include(<picolibc.h>)
#include <picolibc.h>
#endif
#if defined(__PICOLIBC__)
#include <sys/lock.h>
#else
#include <pthread.h>
#endif

namespace Tavo {
namespace Vfs {

class Table_lock
{
public:
#if defined(__PICOLIBC__)
  // A lock that cannot be made (no memory) is null, which takes nothing.
  Table_lock() { __retarget_lock_init(&_l); }
  ~Table_lock() { __retarget_lock_close(_l); }
  void lock() { __retarget_lock_acquire(_l); }
  void unlock() { __retarget_lock_release(_l); }
#else
  ~Table_lock() { pthread_mutex_destroy(&_l); }
  void lock() { pthread_mutex_lock(&_l); }
  void unlock() { pthread_mutex_unlock(&_l); }
#endif
  Table_lock(Table_lock const &) = delete;
  Table_lock &operator=(Table_lock const &) = delete;
#if !defined(__PICOLIBC__)
  Table_lock() = default;
#endif

private:
#if defined(__PICOLIBC__)
  _LOCK_T _l = nullptr;
#else
  pthread_mutex_t _l = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Holds the lock for a scope.
class Table_guard
{
public:
  explicit Table_guard(Table_lock &l) : _l(l) { _l.lock(); }
  ~Table_guard() { _l.unlock(); }
  Table_guard(Table_guard const &) = delete;
  Table_guard &operator=(Table_guard const &) = delete;

private:
  Table_lock &_l;
};

}  // namespace Vfs
}  // namespace Tavo
