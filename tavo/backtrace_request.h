// The request a fatal signal sends to the backtrace service: the crashed thread's
// exception record and the two gates through which the service reads the task's
// memory and regions, and what the service's answer means.
#pragma once

#include <cstdint>

#include "signal_frame.h"

namespace Tavo {

struct Backtrace_request {
  enum : unsigned { Words = 23, Items = 2, Item_words = 2 * Items, Max_reply_items = 32 };
  enum : uint32_t { Cap_rights = 4 };
  uint32_t mr[Words + Item_words];

  // Fills the words and the two capability map items; 0, or -1002 when only the
  // remote-access gate is invalid and -1003 when the region-map gate is, before
  // anything is sent.
  int build(Exc_regs const &regs, uint32_t remote_access, uint32_t region_map);
};

// The request's result: an IPC error (ipc_err != 0) as -2000 minus it, a negative
// reply label as it is, a reply with 32 or more typed items -1001, else 0.
int backtrace_request_result(int ipc_err, long label, unsigned items);

}  // namespace Tavo
