// What the unwinder and the line reader ask of the system beyond the C library.
#include <cstdio>
#include <unistd.h>
#include "remote_accessors.h"

namespace {

// The service keeps its answers by the numbers of the wire table; the libraries ask
// with the C library's names, whose numbers differ.
int table_name(int name)
{
  switch (name)
    {
    case _SC_CHILD_MAX: return 1;
    case _SC_CLK_TCK: return 2;
    case _SC_OPEN_MAX: return 4;
    case _SC_PAGESIZE: return 30;
    case _SC_NPROCESSORS_ONLN: return 84;
    default: return -1;
    }
}

} // namespace

extern "C" long sysconf(int name)
{
  bool known = false;
  long const v = Bt::sysconf_value(table_name(name), &known);
  if (!known)
    printf("%s: unknown command, name=%d\n", "sysconf", name);
  return v;
}
