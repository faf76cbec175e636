#include "start_names.h"
#include <string.h>

namespace Itas {

Debugger_names debugger_names(char const *path)
{
  char const *p = strstr(path, "rom/");
  p = p ? p + 4 : path;
  Debugger_names n{};
  n.thread[0] = '#';
  strncat(n.thread, p, Debugger_name_chars);
  strcpy(n.task, n.thread + 1);
  return n;
}

char const *program_name(char const *path)
{
  char const *s = strrchr(path, '/');
  return s ? s + 1 : path;
}

} // namespace Itas
