#pragma once
// The root task's exceptions: an error number and a short text, without a call trace.
#include <string.h>

namespace Vum {

class Runtime_error
{
public:
  explicit Runtime_error(long err, char const *extra = nullptr) : _err(err)
  {
    if (extra)
      {
        strncpy(_extra, extra, sizeof(_extra) - 1);
        _extra[sizeof(_extra) - 1] = 0;
      }
  }
  virtual ~Runtime_error() = default;

  long err_no() const { return _err; }
  char const *extra() const { return _extra; }
  virtual char const *str() const;

private:
  long _err;
  char _extra[80] = {};
};

struct Out_of_memory : Runtime_error
{ explicit Out_of_memory(char const *extra = nullptr) : Runtime_error(-12, extra) {} };
struct Element_already_exists : Runtime_error
{ explicit Element_already_exists(char const *extra = nullptr) : Runtime_error(-17, extra) {} };
struct Element_not_found : Runtime_error
{ explicit Element_not_found(char const *extra = nullptr) : Runtime_error(-2, extra) {} };
struct Bounds_error : Runtime_error
{ explicit Bounds_error(char const *extra = nullptr) : Runtime_error(-34, extra) {} };

// Throws the class that belongs to err.
[[noreturn]] void throw_error(long err, char const *extra = nullptr);

// "Exception: <text>: <extra>\nBacktrace:\n" on the error stream.
void print_exception(Runtime_error const &e);

} // namespace Vum
