#pragma once
// What test programs on the C library need beyond the libraries: further threads of
// the own task (until the thread library exists) and semaphores.
#include "sys/sys.h"

namespace Prog {

struct Thread
{
  qb_cap_sel_t cap = QB_INVALID_CAP;
  int error = 0;
};

// A thread of this task on the next free UTCB and a TLS block of its own, paged by
// pager, not yet running.
Thread create_thread(qb_cap_sel_t pager);
// Starts t at entry on the stack that ends at stack_top.
int run_thread(Thread const &t, void (*entry)(), void *stack_top);

struct Stack
{
  alignas(16) char bytes[16384];
  void *top() { return bytes + sizeof(bytes); }
};

qb_cap_sel_t new_semaphore();
void sem_up(qb_cap_sel_t s);
int sem_down(qb_cap_sel_t s, qb_timeout_t to);

} // namespace Prog
