#include "loader/remote_stack.h"
#include "qb/err.h"
#include "sys/exceptions.h"

namespace Ldr {

namespace {
enum : qb_umword_t { Page = 4096 };
}

char *Remote_stack::push(void const *bytes, qb_umword_t len)
{
  // Pushes that reach below the window would write into the loader's own memory.
  if (len > qb_umword_t(_sp - _window))
    Qb::throw_error(-QB_ENOMEM);
  char *const to = _sp - len;
  qb_umword_t const to_offs = qb_umword_t(to - _window);
  char *const page = _window + (to_offs & ~(Page - 1));
  if (len && page < _low_page)
    {
      // From the new page up to the end of the old stack pointer's page.
      qb_umword_t const sp_offs = qb_umword_t(_sp - _window);
      qb_umword_t end = (sp_offs + Page - 1) & ~(Page - 1);
      if (end > _size)
        end = _size;
      qb_umword_t const start = qb_umword_t(page - _window);
      if (long r = _backing.allocate(start, end - start))
        Qb::throw_error(r);
      _low_page = page;
    }
  __builtin_memcpy(to, bytes, len);
  _sp = to;
  return _sp;
}

char *Remote_stack::push_string(char const *s)
{
  qb_umword_t n = 0;
  while (s[n])
    ++n;
  return push(s, n + 1);
}

} // namespace Ldr
