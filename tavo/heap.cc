#include "heap.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace Itas {

void Heap::report(ptrdiff_t n, char const *msg, long err) const
{
  printf("tavo_itas: ERROR: more-mem(%ld): %s", long(n), msg ? msg : "(NULL)");
  if (err)
    {
      char const *t = strerror(int(err < 0 ? -err : err));
      printf(": %s (%ld)", t ? t : "(NULL)", err);
    }
  printf(".\n");
  errno = ENOMEM;
}

void *Heap::more(ptrdiff_t n, Heap_backing &b)
{
  if (!_end && n >= 0)
    {
      qb_addr_t at = 0;
      char const *msg = nullptr;
      long e = 0;
      if (!b.create(&at, &msg, &e))
        {
          report(n, msg, e);
          return nullptr;
        }
      _start = _brk = at;
      _end = at + Heap_max;
    }
  if (n >= 0 && _end - _brk < qb_umword_t(n))
    {
      report(n, "Cannot provide more memory. Heap_max exhausted", 0);
      return nullptr;
    }
  qb_addr_t const old = _brk;
  if (n < 0 && qb_umword_t(-n) > _brk - _start)
    _brk = _start;
  else
    _brk += qb_addr_t(n);
  return reinterpret_cast<void *>(uintptr_t(old));
}

} // namespace Itas
