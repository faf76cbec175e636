#pragma once
// Ready queues and timeout queues belong to one CPU and change only while that CPU
// has its interrupts masked (the CPU lock). The check catches a caller that forgot.
#include "platform/panic.h"
#include "platform/proc.h"

inline void assert_cpu_locked()
{
  if (__builtin_expect(!Proc::irqs_disabled(), 0))
    assert_fail("cpu_lock.test()", __FILE__, __LINE__, __builtin_return_address(0));
}
