#include "remote_accessors.h"

namespace Bt {

int reg_word(int regnum) {
  if (regnum >= 0 && regnum <= 12)
    return 2 + regnum;
  switch (regnum) {
    case 13: return 15;  // sp
    case 14: return 16;  // lr
    case 15: return 18;  // pc
    default: return -1;
  }
}

int read_result(int ipc_err, long label, unsigned words) {
  if (ipc_err)
    return -2000 - ipc_err;
  if (label < 0)
    return int(label);
  if (words < 2)
    return -1001;
  return 0;
}

long sysconf_value(int name, bool *known) {
  struct Entry { int name; long value; };
  static Entry const table[] = {
      { 1, 2000 }, { 2, 1000 }, { 4, 512 }, { 30, 4096 }, { 84, 4 }, { 149, 200112 },
  };
  for (Entry const &e : table)
    if (e.name == name) {
      *known = true;
      return e.value;
    }
  *known = false;
  return 0;
}

}  // namespace Bt
