#pragma once
// The IPC fast path's context switch, inline into the fast path itself.
#include "core/context.h"
#include "platform/cpu/cpu_regs.h"

extern "C" [[noreturn]] void context_resume(Mword load_sp);
// The return to user mode through an entry frame given as its marked address.
extern "C" [[noreturn]] void entry_resume_marked_frame(Mword marked_frame);

// From the current context (this), which has just blocked and holds no switch lock,
// to t, which is ready, homed on this CPU, claimed by nobody, and like this one no
// vCPU and of the ordinary HCR: so the preemption queueing, the claim, HCR and the
// guest state have nothing to do, and each one's address space is its task's. This
// context continues at thread_fast_ipc_resume on its entry frame when a general
// switch resumes it; its kernel stack is given up. A t that blocked the same way
// returns to user mode straight from its entry frame: the fast path that wakes it
// has done all that its resumption would do.
template<typename Switch_space>
[[gnu::always_inline]] inline void Context::switch_fast(Trap_state *frame, Context *t, bool fpu,
                                                       Switch_space switch_space)
{
  unsigned cpu = _cpu;
  t->_donor = t;
  t->_cpu = cpu;
  // The claim of a switch to this context ends here. Holding no switch lock, it can
  // see only a claim already given up (2) or a helper's attempt that is about to fail
  // (1, which the helper clears itself): 0 is right in every case.
  _running_under_lock = 0;
  if (__builtin_expect(fpu, 0))
    switch_fpu_fast(t, cpu);
  _tpidrurw = Cpu_regs::tpidrurw();
  Cpu_regs::set_tpidrurw(t->_tpidrurw);
  Cpu_regs::set_tpidruro(t->_tpidruro);
  // One space with the lock bit (2) set in one word only is switched to again,
  // which changes nothing; that is rare, the plain comparison is not.
  if (_space != t->_space)
    switch_space(t, cpu);

  _kernel_sp = reinterpret_cast<Mword>(frame) | Fast_resume_mark;
  Mword t_sp = t->_kernel_sp;
  if (t_sp & Fast_resume_mark)
    entry_resume_marked_frame(t_sp);
  // t continues in the kernel: a new VTTBR must be in effect before its code runs
  // (switch_space leaves that to the exception return).
  asm volatile("isb" ::: "memory");
  context_resume(t_sp);
}
