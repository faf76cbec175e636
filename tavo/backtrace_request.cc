#include "backtrace_request.h"

#include <cstring>

#include "qb/fpage.h"
#include "qb/types.h"

namespace Tavo {

int Backtrace_request::build(Exc_regs const &regs, uint32_t remote_access, uint32_t region_map) {
  if (qb_cap_is_invalid(region_map))
    return -1003;
  if (qb_cap_is_invalid(remote_access))
    return -1002;
  mr[0] = 0;
  memcpy(&mr[1], &regs, sizeof regs);
  uint32_t const caps[Items] = { remote_access, region_map };
  for (unsigned i = 0; i < Items; ++i) {
    mr[Words + 2 * i] = QB_MAP_ITEM_MAP;
    mr[Words + 2 * i + 1] = qb_fpage_obj(caps[i], 0, Cap_rights).raw;
  }
  return 0;
}

int backtrace_request_result(int ipc_err, long label, unsigned items) {
  if (ipc_err)
    return -2000 - ipc_err;
  if (label < 0)
    return int(label);
  if (items >= Backtrace_request::Max_reply_items)
    return -1001;
  return 0;
}

}  // namespace Tavo
