#pragma once
// The boot workload list: functions the boot thread runs, in order, before it idles.
typedef void (*Boot_workload_fn)();

#define BOOT_WORKLOAD_CAT2(a, b) a##b
#define BOOT_WORKLOAD_CAT(a, b) BOOT_WORKLOAD_CAT2(a, b)
#define BOOT_WORKLOAD_STR2(x) #x
#define BOOT_WORKLOAD_STR(x) BOOT_WORKLOAD_STR2(x)

// BOOT_WORKLOAD(order, fn): enters fn into the list; lower orders run first. The
// linker sorts the orders as text: write them with two digits (05, 10, 50).
#define BOOT_WORKLOAD(order, fn)                                                   \
  [[gnu::used, gnu::section(".boot_workload." BOOT_WORKLOAD_STR(order))]]         \
  static Boot_workload_fn const BOOT_WORKLOAD_CAT(boot_workload_, __LINE__) = fn

namespace Boot_workload {
void run_all();
}
