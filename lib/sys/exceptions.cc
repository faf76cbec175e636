#include "sys/exceptions.h"
#include "sys/sys.h"

namespace Qb {

Runtime_error::Runtime_error(long err, char const *extra) noexcept : _errno(err)
{
  unsigned n = 0;
  if (extra)
    for (; n < Extra_size - 1 && extra[n]; ++n)
      _extra[n] = extra[n];
  _extra[n] = 0;
}

char const *Runtime_error::str() const noexcept { return qb_error_text(int(_errno)); }

void throw_error(long err, char const *extra)
{
  switch (err)
    {
    case -QB_ENOENT: throw Element_not_found(err, extra);
    case -QB_ENOMEM: throw Out_of_memory(err, extra);
    case -QB_EEXIST: throw Element_already_exists(err, extra);
    case -QB_ERANGE: throw Bounds_error(err, extra);
    default: throw Runtime_error(err, extra);
    }
}

} // namespace Qb
