#pragma once
// The runtime's dynamic memory: one dataspace of Heap_max bytes, attached in the
// parent's region map at 0xb0100000 on the first request ("[itas-heap]") and handed
// out upwards; nothing goes back to the memory allocator.
#include <stddef.h>
#include "qb/types.h"

namespace Itas {

enum : qb_umword_t { Heap_max = 0x40000, Heap_addr = 0xb0100000 };

// Where the heap's dataspace comes from, so that its arithmetic runs anywhere.
struct Heap_backing
{
  // True and the attached address, or false with the failure's message and error
  // number (0: none).
  virtual bool create(qb_addr_t *at, char const **msg, long *err) = 0;
  virtual ~Heap_backing() = default;
};

class Heap
{
public:
  // n bytes more (or back, for a negative n, never below the heap's start): the old
  // break, or null after the failure report (errno then 12). n = 0 also creates the
  // heap, so that the runtime can have it before it copies its parent's map.
  void *more(ptrdiff_t n, Heap_backing &b);

private:
  void report(ptrdiff_t n, char const *msg, long err) const;

  qb_addr_t _start = 0;
  qb_addr_t _brk = 0;
  qb_addr_t _end = 0;
};

} // namespace Itas
