#include "remote_access.h"

#include <cstdio>

namespace Tavo {

namespace {

enum : int { Enosys = -38, Ebadproto = -39, Emsgtooshort = -1001 };

Remote_access_reply error(int e) {
  Remote_access_reply r;
  r.label = e;
  return r;
}

}  // namespace

Remote_access_reply Remote_access::dispatch(int label, uint32_t const *mr, unsigned words, unsigned item_words) {
  if (label != Label)
    return error(Ebadproto);
  bool const too_long = words + item_words > Max_msg_words;
  if (words < 1)
    return error(Emsgtooshort);
  switch (mr[0]) {
    case Read_mem:
      if (words < 3 || too_long)
        return error(Emsgtooshort);
      return read_mem(mr);
    case Write_mem:
      if (words < 6 || too_long)
        return error(Emsgtooshort);
      return write_mem(mr);
    case Exit: {
      if (too_long)
        return error(Emsgtooshort);
      Remote_access_reply none;
      none.send = false;
      if (words >= 2)
        _host.exit(int(mr[1]));
      return none;
    }
    default:
      return error(Enosys);
  }
}

Remote_access_reply Remote_access::read_mem(uint32_t const *mr) {
  uint64_t v = 0;
  // The page is looked up for every read: a page remembered from an earlier read may
  // have been detached by the application since, and the runtime's own access must
  // never fault.
  int const r = remote_read(_mem, mr[1], mr[2] & 0xffu, &v);
  if (r < 0)
    return error(r);
  Remote_access_reply ok;
  ok.words = 2;
  ok.mr[0] = uint32_t(v);
  ok.mr[1] = uint32_t(v >> 32);
  return ok;
}

Remote_access_reply Remote_access::write_mem(uint32_t const *mr) {
  uint64_t const value = uint64_t(mr[4]) | (uint64_t(mr[5]) << 32);
  char line[96];
  snprintf(line, sizeof line, "Remote_access::op_write_mem(%lx, %d, %llx): Not yet.\n", (unsigned long)mr[1],
           int(mr[2]), (unsigned long long)value);
  _host.print(line);
  return error(Enosys);
}

}  // namespace Tavo
