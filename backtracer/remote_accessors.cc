#include "remote_accessors.h"

#include <cstring>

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

int region_result(int find_err, int info_err, uint32_t start, uint32_t offset, char const *name, Region_hit *hit,
                  char *path, size_t len) {
  if (find_err < 0)
    return find_err;
  if (info_err < 0 || !name || !name[0])
    return info_err < -1 ? info_err : -1;
  hit->map_offset = offset;
  hit->seg_base = segment_base(start, offset);
  if (len) {
    size_t n = strnlen(name, len - 1);
    memcpy(path, name, n);
    path[n] = 0;
  }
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
