#pragma once
// The root task raises the user libraries' exceptions (built without a call trace);
// these wrappers give each class its error number.
#include "sys/exceptions.h"

namespace Vum {

using Qb::Runtime_error;
using Qb::throw_error;

struct Out_of_memory : Qb::Out_of_memory
{ explicit Out_of_memory(char const *extra = nullptr) : Qb::Out_of_memory(-12, extra) {} };
struct Element_already_exists : Qb::Element_already_exists
{ explicit Element_already_exists(char const *extra = nullptr) : Qb::Element_already_exists(-17, extra) {} };
struct Element_not_found : Qb::Element_not_found
{ explicit Element_not_found(char const *extra = nullptr) : Qb::Element_not_found(-2, extra) {} };
struct Bounds_error : Qb::Bounds_error
{ explicit Bounds_error(char const *extra = nullptr) : Qb::Bounds_error(-34, extra) {} };

// "Exception: <text>: <extra>\nBacktrace:\n" on the error stream.
void print_exception(Runtime_error const &e);

} // namespace Vum
