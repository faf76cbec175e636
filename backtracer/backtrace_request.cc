#include "backtrace_request.h"

#include <new>

namespace Bt {

namespace {

enum : int { Einval = -22, Enosys = -38, Ebadproto = -39, Emsgtooshort = -1001 };
// A capability that arrived mapped into the receive slot, not handed over as a
// selector local to the sender's task.
enum : uint32_t { Item_kind_mask = 0x3e, Item_mapped_cap = 0x38 };

}  // namespace

int check_request(Request_msg const &m) {
  if (m.label != 0)
    return Ebadproto;
  if (m.words == 0)
    return Emsgtooshort;
  if (m.mr[0] != 0)
    return Enosys;
  if (m.words < Request_words || m.words + 2 * m.items > Max_msg_words || m.items < Request_items)
    return Emsgtooshort;
  for (unsigned i = 0; i < Request_items; ++i)
    if ((m.item_word0[i] & Item_kind_mask) != Item_mapped_cap)
      return Einval;
  return 0;
}

Request_queue::~Request_queue() {
  Request r;
  while (take(&r)) {
  }
}

bool Request_queue::push(Request const &r) {
  Entry *e = new (std::nothrow) Entry{ _tail, nullptr, r };
  if (!e)
    return false;
  if (_tail)
    _tail->next = e;
  else
    _head = e;
  _tail = e;
  ++_count;
  return true;
}

bool Request_queue::take(Request *r) {
  Entry *e = _head;
  if (!e)
    return false;
  *r = e->req;
  _head = e->next;
  if (_head)
    _head->prev = nullptr;
  else
    _tail = nullptr;
  --_count;
  delete e;
  return true;
}

}  // namespace Bt
