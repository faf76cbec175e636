#pragma once
// The exit from a vCPU's guest (its vCPU user mode) to the vCPU's kernel mode, the
// monitor: the interrupted state goes into the vCPU state area and the thread
// continues at the state's entry address.
//
// Register convention at the entry: r0 = the user address of the vCPU state,
// r1-r3 and r12 = 0, sp = the state's upcall stack pointer (word 0xc0), r4-r11 keep
// the interrupted values (the monitor's entry saves them into the state's frame
// before it uses them).
#include "core/context.h"
#include "platform/trap_state.h"

namespace Vcpu_upcall {

// A trap of a vCPU thread that its vCPU state asks to see (page faults with bit 1,
// other exceptions with bit 2): delivered as an upcall, true; false leaves the
// trap to the ordinary paths.
bool from_trap(Context *c, Trap_state *ts, bool page_fault, Mword pfa);

// An interrupt (irq: 1 the virtual timer, 0 the maintenance interrupt) that the
// guest's monitor must see: the return from the interrupt goes to the upcall. For
// the handler of an interrupt taken from the guest; false (nothing done) when the
// interrupt came from elsewhere or an upcall is already on its way.
bool from_irq(Context *c, Mword irq);
Mword pending_irq(Cpu_number cpu);

// Leaves vCPU user mode for the kernel mode with the interrupted frame ts; err is
// the error word recorded for the monitor.
void enter_kernel_mode(Context *c, Trap_state *ts, Mword err);

// A message is being delivered to the vCPU c (not the current context) as an
// upcall: its next return to user mode goes to the upcall with the IPC reason, once
// the transfer into it has ended.
void redirect_for_ipc(Context *c);

// The vCPU c (current, in its kernel mode, frame ts) received an IPC when it
// resumed: it enters its kernel mode at the entry as an upcall with the IPC
// reason, while the state it was to resume with stays in the state area for the
// next resume; r4-r11 at the entry are that state's.
void enter_for_resume_ipc(Context *c, Trap_state *ts);

}
