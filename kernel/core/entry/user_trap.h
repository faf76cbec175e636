#pragma once
// The C entries of traps from user mode (the hyp-trap vector) and of the kernel's
// redirected returns: they call into Thread (core/thread.h).
struct Trap_state;

extern "C" void hyp_user_trap(Trap_state *ts);
extern "C" void thread_trigger_exception_c(Trap_state *ts);
