#include "errors.h"
#include "debug.h"

namespace Vum {

namespace {
char const *error_text(long err)
{
  switch (err)
    {
    case -1: return "Operation not permitted";
    case -2: return "No such object found";
    case -11: return "Try again";
    case -12: return "Out of memory";
    case -13: return "Permission denied";
    case -17: return "Object exists";
    case -19: return "No such device";
    case -22: return "Invalid argument";
    case -34: return "Out of range";
    case -38: return "Function not implemented";
    case -39: return "Protocol not supported";
    default: return nullptr;
    }
}
}

char const *Runtime_error::str() const { return error_text(_err); }

void throw_error(long err, char const *extra)
{
  switch (err)
    {
    case -2: throw Element_not_found(extra);
    case -12: throw Out_of_memory(extra);
    case -17: throw Element_already_exists(extra);
    case -34: throw Bounds_error(extra);
    default: throw Runtime_error(err, extra);
    }
}

void print_exception(Runtime_error const &e)
{
  char const *t = e.str();
  err_printf("Exception: %s: %s\nBacktrace:\n", t ? t : "(NULL)", e.extra());
}

} // namespace Vum
