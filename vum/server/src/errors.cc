#include "errors.h"
#include "debug.h"

namespace Vum {

void print_exception(Runtime_error const &e)
{
  char const *t = e.str();
  err_printf("Exception: %s: %s\nBacktrace:\n", t ? t : "(NULL)", e.extra_str());
}

} // namespace Vum
