#pragma once
// The IPC timeout of the kernel's threads.
#include "core/context.h"
#include "core/timeout/ipc_timeout.h"
#include "platform/cpu/cpu.h"
#include "platform/per_cpu/current_cpu.h"

struct Kernel_ipc_timeout_env
{
  static Context *current() { return ::current(); }
  static Ready_queue &ready_queue() { return Sched_context::rq.current(); }
  // On its home CPU, or that CPU is gone (or none), so nobody else handles it.
  static bool on_home_cpu(Context const *t)
  {
    Cpu_number home = t->home_cpu();
    return home == current_cpu() || home.is_nil()
           || !(Cpu::online_mask() & (Mword(1) << home.value()));
  }
};

using Thread_ipc_timeout = Ipc_timeout<Context, Kernel_ipc_timeout_env>;
