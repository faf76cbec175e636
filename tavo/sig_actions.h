// The task's signal actions and the checks of the signal requests that change a
// thread's state (action, alternate stack, blocked mask), apart from their transport.
#pragma once

#include <cstdint>

#include "signal_queue.h"

namespace Tavo {

struct Sig_action {
  uint32_t handler = 0;  // 0 default, 1 ignore, else the handler's address
  uint32_t flags = 0;
  uint32_t restorer = 0;
  Sig_set mask = 0;
};

enum : uint32_t {
  Sa_onstack = 0x08000000,
  Sa_restart = 0x10000000,
  Sa_nodefer = 0x40000000,
  Sa_resethand = 0x80000000,
  Sa_allowed = 0xd8000007,
};

enum : uint32_t { Handler_default = 0, Handler_ignore = 1 };

class Sig_actions {
public:
  static constexpr unsigned Count = 65;

  // Replaces the action of a signal unless flags is -1 (query); the previous action
  // is stored in old. 0, or -22 for a signal out of 1-65, 9, 19 or unknown flags.
  int set(unsigned sig, const Sig_action &action, Sig_action *old);
  const Sig_action &get(unsigned sig) const { return _a[sig - 1]; }
  void reset(unsigned sig) { _a[sig - 1] = Sig_action(); }

private:
  Sig_action _a[Count];
};

struct Alt_stack {
  enum : uint32_t { Enabled = 0, Disabled = 2 };
  uint32_t sp = 0, flags = Disabled, size = 0;
  static constexpr uint32_t Min_size = 2048;

  bool enabled() const { return flags == Enabled; }
  // The top the frames go below: the end rounded down to 8.
  uint32_t top() const { return (sp + size) & ~7u; }
  bool contains(uint32_t addr) const { return addr >= sp && addr < top(); }
  // Changes the stack unless flags is -1; 0 or -22.
  int set(uint32_t new_sp, uint32_t new_flags, uint32_t new_size);
};

// The blocked mask after a change: how -1 query, 0 block, 1 unblock, 2 set; -22 for
// another how (the mask is left).
int change_mask(Sig_set *mask, int how, Sig_set set);

}  // namespace Tavo
