#include "core/thread_state.h"

char const *thread_state_name(unsigned bit)
{
  static char const *const names[32] = {
    "ready", "drq_rdy", "send", "rcv_wait", "rcv_in_progr", "transfer", "trans_failed",
    "cancel", "timeout", "dead", "suspended", nullptr, "migrate", "resched", nullptr, "fpu",
    "alien", "dealien", "exc_progr", nullptr, "drq", "lock_wait", "vcpu", "vcpu_user",
    "vcpu_fpu_disabled", "vcpu_ext",
  };
  return bit < 32 ? names[bit] : nullptr;
}
