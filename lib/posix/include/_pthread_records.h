/* The records behind the types of <pthread.h> and <semaphore.h>. The thread library
   works on them directly and is built on a host as well, beside the host's own
   <pthread.h>, so they stand apart here, under the library's reserved names only. */
#ifndef QB_PTHREAD_RECORDS_H
#define QB_PTHREAD_RECORDS_H

#include <stddef.h>

/* The library's internal lock: status 0 free, 1 held, else the first waiter's
   descriptor with bit 0 set; the spin count steers adaptive spinning. */
struct _pthread_fastlock {
  long __status;
  int __spinlock;
};

struct _pthread_descr_struct;
typedef struct _pthread_descr_struct *_pthread_descr;

struct _pthread_attr_rec {
  int __detachstate;
  int __schedpolicy;
  int __schedpriority;
  int __inheritsched;
  int __scope;
  size_t __guardsize;
  int __stackaddr_set;
  void *__stackaddr;
  size_t __stacksize;
  unsigned long __cpu_set[2];
  unsigned long __create_flags;
};

struct _pthread_mutex_rec {
  int __m_kind;
  int __m_count;
  _pthread_descr __m_owner;
  struct _pthread_fastlock __m_lock;
};

struct _pthread_mutexattr_rec {
  int __mutexkind;
};

struct _pthread_cond_rec {
  struct _pthread_fastlock __c_lock;
  _pthread_descr __c_waiting;
};

struct _pthread_condattr_rec {
  int __dummy;
};

struct _pthread_sem_rec {
  struct _pthread_fastlock __sem_lock;
  int __sem_value;
  _pthread_descr __sem_waiting;
};

#endif
