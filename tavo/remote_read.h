// Reading the application's memory for another task: every page the read touches is
// looked up in the in-task map and made present first, so that the runtime's own
// access never faults.
#pragma once

#include <cstdint>

namespace Tavo {

struct Remote_memory {
  virtual ~Remote_memory() = default;
  // Makes the page holding addr present for reading; 0, or the error (-12 when no
  // region with a dataspace holds it).
  virtual int fault_in(uint32_t addr) = 0;
  virtual uint8_t byte(uint32_t addr) = 0;
};

// Width codes 0-3 for 1, 2, 4 and 8 bytes. Answers 0 and the value zero-extended,
// -22 for another width, -12 when a page of the range cannot be made present (a range
// that wraps past the end of the address space included).
int remote_read(Remote_memory &mem, uint32_t addr, unsigned width_code, uint64_t *value);

}  // namespace Tavo
