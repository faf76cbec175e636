// The thread library's own records and the few kernel operations its synchronisation
// is built on. The lock algorithms below see a thread only through these; the board's
// build implements them with the thread's kernel semaphore, the host tests with a fake.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// The records behind the public types of <pthread.h> and <semaphore.h>, under the
// library's own names; they come from their own header, so that the algorithms build
// and run on a host with a thread library of its own.
#include "../posix/include/_pthread_records.h"

typedef _pthread_descr_struct Pt_descr_rec;
typedef _pthread_descr Pt_descr;
typedef _pthread_fastlock Pt_fastlock;
typedef _pthread_mutex_rec Pt_mutex;
typedef _pthread_mutexattr_rec Pt_mutexattr;
typedef _pthread_cond_rec Pt_cond;
typedef _pthread_condattr_rec Pt_condattr;
typedef _pthread_sem_rec Pt_sem;
typedef _pthread_attr_rec Pt_attr;

enum { PT_MUTEX_FAST_NP, PT_MUTEX_RECURSIVE_NP, PT_MUTEX_ERRORCHECK_NP, PT_MUTEX_ADAPTIVE_NP };

struct Pt_sched_param {
  int sched_priority;
};

typedef int Pt_once;
typedef unsigned int Pt_key;

#define PT_MUTEX_INITIALIZER {0, 0, nullptr, {0, 0}}
#define PT_COND_INITIALIZER {{0, 0}, nullptr}
#define PT_CANCELED ((void *)-1)
enum { PT_CANCEL_ENABLE = 0, PT_CANCEL_DISABLE = 1 };
enum { PT_CANCEL_DEFERRED = 0, PT_CANCEL_ASYNCHRONOUS = 1 };
enum { PT_CREATE_JOINABLE = 0, PT_CREATE_DETACHED = 1 };
enum { PT_DESTRUCTOR_ITERATIONS = 4 };
enum { PT_WOKEN = 1, PT_WOKEN_TO_CANCEL = 2 };
constexpr int PT_SEM_VALUE_MAX = 2147483647;

// Thread-specific data: 32 blocks of 32 keys.
enum { Pt_key_blocks = 32, Pt_key_block_size = 32 };

struct _pthread_descr_struct {
  Pt_descr p_nextlock = nullptr;     // next waiter on an internal lock
  Pt_descr p_nextwaiting = nullptr;  // next waiter on a condition or semaphore
  int p_priority = 2;
  int p_policy = 6;
  // Set by the thread that takes a waiter off its queue, before the one restart it gives:
  // PT_WOKEN, or PT_WOKEN_TO_CANCEL by a cancellation.
  volatile int p_woken = 0;
  int p_cancelstate = PT_CANCEL_ENABLE;
  int p_canceltype = PT_CANCEL_DEFERRED;
  volatile int p_canceled = 0;
  // The condition the thread waits on, set under its lock as it queues there, so that a
  // cancellation can take the waiter off and wake it; cleared once it is off the queue.
  Pt_cond *volatile p_cancel_cond = nullptr;
  void **p_specific[Pt_key_blocks] = {};
  // The once-routines the thread is running, innermost first (frames on its stack).
  struct Pt_once_frame *p_once_running = nullptr;
  // Thread bookkeeping (the manager's side).
  unsigned long p_tid = 0;  // the handle: the UTCB address
  unsigned long p_thread_cap = 0;
  unsigned long p_sem_cap = 0;
  Pt_descr p_nextlive = nullptr, p_prevlive = nullptr;
  Pt_fastlock *p_lock = nullptr;
  int p_detached = 0, p_terminated = 0, p_exited = 0;
  void *p_retval = nullptr;
  Pt_descr p_joining = nullptr;
  void *(*p_start)(void *) = nullptr;
  void *p_arg = nullptr;
  Pt_fastlock p_handle_lock = {0, 0};  // guards the result, joining and detach fields
  void *p_tls = nullptr;
  void *p_stack = nullptr;
  size_t p_stack_size = 0;
  unsigned long p_stack_top = 0;
  Pt_descr p_nextreap = nullptr;
  volatile int p_parked = 0;  // in its last sleep: may be started again
  // What the manager thread answers to a creation request of this thread.
  int p_mgr_result = 0;
  unsigned long p_mgr_handle = 0;
  // The program the record belongs to: a task may hold two C libraries (the in-task
  // runtime's and the application's), whose threads share UTCBs.
  const void *p_owner = nullptr;
};

// What the lock algorithms need of the kernel.
Pt_descr pt_self();
// Blocks until a restart; a restart that came first is not lost.
void pt_suspend(Pt_descr self);
// As pt_suspend, but gives up at the absolute CLOCK_REALTIME time; false on timeout.
bool pt_timedsuspend(Pt_descr self, const struct timespec *abstime);
void pt_restart(Pt_descr th);
void pt_yield();
void pt_nanosleep(long ns);
// Ends the calling thread with a result (a cancellation seen while waiting).
[[noreturn]] void pt_exit_thread(void *result);

// Once, before the program's second thread: the exit hook, adaptive spinning and the
// standard streams' locks.
extern "C" void pthread_late_init(void);
// Adaptive spinning is on once the library is initialised.
extern int pt_initialized;
// Set at the program's exit once every other thread is stopped: from then on the
// C library's locks, which a stopped thread may hold, are not taken any more.
extern int pt_others_stopped;

// The internal lock: priority wake, adaptive spinning.
void pt_lock(Pt_fastlock *lock, Pt_descr self);
int pt_trylock(Pt_fastlock *lock);
void pt_unlock(Pt_fastlock *lock);
// The wait-node lock of the fast and error-checking mutexes.
void pt_alt_lock(Pt_fastlock *lock, Pt_descr self);
void pt_alt_unlock(Pt_fastlock *lock);
// The global test-and-set lock.
void pt_acquire_global(volatile int *word);
void pt_release_global(volatile int *word);

// Waiting lists ordered by priority: a new waiter goes before the first of lower priority.
void pt_enqueue(Pt_descr *queue, Pt_descr th);
// Removes th; false when it was not queued.
bool pt_remove_from_queue(Pt_descr *queue, Pt_descr th);
Pt_descr pt_dequeue(Pt_descr *queue);

// Waits after self was queued on `queue` (guarded by `lock`) until a waker set its woken
// flag and restarted it. A waiter that times out, or with stop_on_cancel sees a pending
// enabled cancellation, takes itself off the queue and answers false; one that a waker
// picked at the same moment takes that waker's restart and counts as woken.
bool pt_wait_woken(Pt_fastlock *lock, Pt_descr *queue, Pt_descr self,
                   const struct timespec *abstime, bool stop_on_cancel);
bool pt_cancel_due(Pt_descr self);

// A thread that ends inside once-routines gives their controls back: the next caller
// runs the routine, and callers waiting for it go on (at its exit).
void pt_once_abandon(Pt_descr self);

// The thread-specific data destructors of the calling thread (at its exit).
void pt_run_key_destructors(Pt_descr self);

// The priority a new thread of the policy gets, -1 when the policy has none. Policy 2
// adds 64 to the asked priority, kept within the kernel's 0-255.
int pt_priority_for_policy(int policy, int asked, int manager_policy);

// The synchronisation objects (the public calls forward here).
int pt_mutexattr_init(Pt_mutexattr *attr);
int pt_mutexattr_settype(Pt_mutexattr *attr, int kind);
int pt_mutex_init(Pt_mutex *m, const Pt_mutexattr *attr);
int pt_mutex_destroy(Pt_mutex *m);
int pt_mutex_lock(Pt_mutex *m);
int pt_mutex_trylock(Pt_mutex *m);
int pt_mutex_unlock(Pt_mutex *m);
int pt_cond_init(Pt_cond *cond, const Pt_condattr *attr);
int pt_cond_destroy(Pt_cond *cond);
int pt_cond_wait(Pt_cond *cond, Pt_mutex *mutex);
int pt_cond_timedwait(Pt_cond *cond, Pt_mutex *mutex, const struct timespec *abstime);
int pt_cond_signal(Pt_cond *cond);
int pt_cond_broadcast(Pt_cond *cond);
// A cancellation's part for a thread that may wait on a condition: a waiter still queued
// is taken off, marked PT_WOKEN_TO_CANCEL and restarted once; one a waker picked already
// needs nothing.
void pt_cond_cancel_waiter(Pt_descr self, Pt_descr th);
int pt_once(Pt_once *once, void (*routine)(void));
int pt_key_create(Pt_key *key, void (*destructor)(void *));
int pt_key_delete(Pt_key key);
int pt_setspecific(Pt_key key, const void *value);
void *pt_getspecific(Pt_key key);
// Semaphores answer 0, or -1 with errno.
int pt_sem_init(Pt_sem *sem, int pshared, unsigned int value);
int pt_sem_destroy(Pt_sem *sem);
int pt_sem_wait(Pt_sem *sem);
int pt_sem_timedwait(Pt_sem *sem, const struct timespec *abstime);
int pt_sem_trywait(Pt_sem *sem);
int pt_sem_post(Pt_sem *sem);
int pt_sem_getvalue(Pt_sem *sem, int *value);
int pt_attr_init(Pt_attr *attr);
int pt_attr_setschedparam(Pt_attr *attr, const Pt_sched_param *param);
int pt_attr_setschedpolicy(Pt_attr *attr, int policy);
int pt_attr_setinheritsched(Pt_attr *attr, int inherit);
int pt_attr_setstacksize(Pt_attr *attr, size_t size);
