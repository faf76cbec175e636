#pragma once
// The system-call interface of `svc #0`: the registers of the caller's entry frame
// from r0 on, and the table the trap dispatcher calls by r5.
#include "platform/trap_state.h"
#include "platform/types.h"

struct Syscall_frame
{
  Mword tag;        // r0: message tag in, result tag out
  Mword r1;         // not an argument; user stubs keep their UTCB address there
  Mword obj_ref;    // r2: selector with the operation bits
  Mword timeout;    // r3: send timeout in bits 16-31, receive timeout in bits 0-15
  Mword label;      // r4: label word in, received label out
  Mword number;     // r5: 0 capability invocation, 1 user-range cache maintenance
};

namespace Syscall {
enum : Mword { Invoke = 0, Cache_op = 1, Num_calls = 2 };
typedef void (*Entry)(Syscall_frame *frame);
// Filled by the layers that own the calls; a null entry is no system call.
extern Entry volatile table[Num_calls];

// The IPC fast path that the trap entry offers every capability invocation without
// a timeout but a zero send timeout first, with the caller's r0, its entry frame, r2
// and r3 (0 or that timeout); it returns only when it does not apply and has changed
// nothing. Installed by the layer that owns invocations; while
// nobody has (or while IPC logging is on) it is no_fast_entry.
typedef void (*Fast_entry)(Mword tag, Trap_state *frame, Mword sel, Mword timeout);
inline void no_fast_entry(Mword, Trap_state *, Mword, Mword) {}
// Installs f: the trap entry branches to it directly from now on.
void set_fast_entry(Fast_entry f);
}

// What set_fast_entry installed last.
extern "C" Syscall::Fast_entry volatile syscall_fast_entry;
