#pragma once
// The FPU as threads see it: lazily switched on the first trapping access, moved
// with a message that asks for it, and reported in an exception message.
#include "platform/types.h"

class Thread;
struct Trap_state;

namespace Thread_fpu {

// The first FPU access of a thread that does not own the unit (HSR class 0x07 or
// an undefined FPU instruction): true when the thread owns the unit now (or the
// instruction was a failed conditional one and is skipped).
bool switch_on_trap(Thread *t, Trap_state *ts);

// An undefined-instruction trap on an FPU or Advanced SIMD instruction insn: true
// when the instruction was handled (skipped, emulated, or the thread owns the unit
// now and runs it again).
bool handle_undef(Thread *t, Mword insn, bool thumb, Trap_state *ts);

// Moves sender's FPU state to receiver (the receiver's old state is freed).
void transfer(Thread *sender, Thread *receiver);

// FPEXC into words[0], FPINST / FPINST2 into words[1] and words[2] when valid.
void exception_state(Thread *t, Mword *words);

// The thread's live registers into its record and the unit given up, before a
// message takes its state to another CPU.
void save_and_release_unit(Thread *t);

// The thread gives its state up when it dies.
void release(Thread *t);

}
