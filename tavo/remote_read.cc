#include "remote_read.h"

namespace Tavo {

int remote_read(Remote_memory &mem, uint32_t addr, unsigned width_code, uint64_t *value) {
  if (width_code > 3)
    return -22;
  uint32_t bytes = 1u << width_code;
  uint32_t last = addr + (bytes - 1);
  if (last < addr)
    return -12;
  // The region is looked up afresh for every read: a page remembered from an earlier
  // read may have been detached since.
  for (uint32_t page = addr & ~0xfffu;; page += 0x1000) {
    if (mem.fault_in(page < addr ? addr : page) != 0)
      return -12;
    if (page == (last & ~0xfffu))
      break;
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i)
    v |= uint64_t(mem.byte(addr + i)) << (8 * i);
  *value = v;
  return 0;
}

}  // namespace Tavo
