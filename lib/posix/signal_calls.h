// The client side of the in-task runtime's signal service for the C library's signal
// calls: which request is sent and how its answer becomes a result. Signal numbers
// and sets are the wire's (signal n is bit n - 1 of a 64-bit set).
#pragma once

#include <stdint.h>

#include "qb/types.h"

namespace Posix {

struct Wire_action {
  uint32_t handler, flags, restorer, mask_lo, mask_hi;
};

// The C library adds this flag for its own restorer; the service knows none.
constexpr uint32_t Sa_restorer = 0x04000000;

// 0, or the errno value (the C library's numbers; 2000 + code for an IPC failure,
// 1001 for a malformed answer, 1003 without the own thread capability, ENOSYS
// without a signal service).
// A new thread of the task (on the UTCB at `utcb`) registered by its creator: the
// service becomes its pager and exception handler and binds it to the task.
int itas_setup_child_thread(qb_cap_sel_t itas, qb_cap_sel_t creator, qb_cap_sel_t child, qb_umword_t utcb);
int itas_remove_thread(qb_cap_sel_t itas, qb_cap_sel_t thread);
int itas_sigprocmask(qb_cap_sel_t itas, qb_cap_sel_t own_thread, int how, const uint64_t *set,
                     uint64_t *old);
int itas_sigaction(qb_cap_sel_t itas, int signal, const Wire_action *act, Wire_action *old);

// A thread's alternate stack {address, flags, size}; a null stack asks only.
struct Wire_stack {
  uint32_t sp, flags, size;
};
int itas_sigaltstack(qb_cap_sel_t itas, qb_cap_sel_t own_thread, const Wire_stack *stack, Wire_stack *old);

// The signals pending for the thread or the task.
int itas_sigpending(qb_cap_sel_t itas, qb_cap_sel_t own_thread, uint64_t *set);

// The real-time timer {interval s, interval us, value s, value us}; a null value asks
// only (getitimer).
struct Wire_itimer {
  int32_t interval_s, interval_us, value_s, value_us;
};
// A timer's seconds as the wire holds them: more than it can hold is the most it can
// (the timer stays armed for that long), a negative count stays negative (refused).
inline int32_t itimer_seconds(int64_t s) { return s > INT32_MAX ? INT32_MAX : s < 0 ? -1 : int32_t(s); }
int itas_itimer(qb_cap_sel_t itas, int which, const Wire_itimer *value, Wire_itimer *old);

}  // namespace Posix
