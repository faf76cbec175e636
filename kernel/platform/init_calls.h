#pragma once
// The kernel's constructor table. Instead of C++ static constructors, whose order
// would follow the link order by accident, every unit that needs start-up work
// registers a function with an explicit priority; the linker sorts the table by it
// and the start-up runs it in three ranges:
//   1000-1999  early range: run by Startup::stage2 for the boot CPU (per-CPU set-up)
//   2000-2999  late entry: run for CPU 0 from Kernel_thread::init_boot_cpu
//   3000-8999  main range: run from the C entry before kernel_main
// The priorities of all units are listed in platform/init_order.h.
#include "platform/init_order.h"

typedef void (*Init_fn)();

namespace Init_calls {
void run(Init_fn const *first, Init_fn const *last);
void run_static_ctors();   // main range, then the (empty) second range
void run_early();          // early range, then the second range
void run_late();           // the late entry
}

#define KERNEL_INIT_CAT2(a, b) a##b
#define KERNEL_INIT_CAT(a, b) KERNEL_INIT_CAT2(a, b)
#define KERNEL_INIT_STR2(x) #x
#define KERNEL_INIT_STR(x) KERNEL_INIT_STR2(x)

// KERNEL_INIT(prio) { ... } defines a start-up function at that table position.
#define KERNEL_INIT(prio)                                                              \
  static void KERNEL_INIT_CAT(kernel_init_fn_, __LINE__)();                            \
  [[gnu::used, gnu::section(".kctor." KERNEL_INIT_STR(prio))]]                        \
  static Init_fn const KERNEL_INIT_CAT(kernel_init_entry_, __LINE__) =                 \
      KERNEL_INIT_CAT(kernel_init_fn_, __LINE__);                                      \
  static void KERNEL_INIT_CAT(kernel_init_fn_, __LINE__)()
