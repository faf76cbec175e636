#include "signal_queue.h"

#include <new>

namespace Tavo {

namespace {

bool synchronous(unsigned sig) { return sig == 4 || sig == 5 || sig == 7 || sig == 8 || sig == 11; }

}  // namespace

Signal_queue::~Signal_queue() { clear(); }

void Signal_queue::clear() {
  while (_head) {
    Sig_entry *e = _head;
    _head = e->next;
    delete e;
  }
  _pending = 0;
  _realtime = 0;
}

int Signal_queue::queue(const Siginfo &info, uint32_t error, uint32_t fault_addr) {
  unsigned sig = info.signo();
  if (sig < 32 && (_pending & sig_bit(sig)))
    return 1;
  if (sig >= 32 && _realtime >= Max_realtime)
    return 0;
  Sig_entry *e = new Sig_entry;
  e->info = info;
  e->error = error;
  e->fault_addr = fault_addr;
  Sig_entry **link = &_head;
  while (*link && (*link)->info.signo() <= sig)
    link = &(*link)->next;
  e->next = *link;
  *link = e;
  _pending |= sig_bit(sig);
  if (sig >= 32)
    ++_realtime;
  return 1;
}

Sig_entry *Signal_queue::take(Sig_set blocked, bool synchronous_first) {
  Sig_entry **pick = nullptr;
  if (synchronous_first)
    for (Sig_entry **l = &_head; *l && !pick; l = &(*l)->next)
      if (synchronous((*l)->info.signo()) && !(blocked & sig_bit((*l)->info.signo())))
        pick = l;
  for (Sig_entry **l = &_head; *l && !pick; l = &(*l)->next)
    if (!(blocked & sig_bit((*l)->info.signo())))
      pick = l;
  if (!pick)
    return nullptr;
  Sig_entry *e = *pick;
  *pick = e->next;
  e->next = nullptr;
  unsigned sig = e->info.signo();
  bool more = false;
  for (Sig_entry *o = _head; o && !more; o = o->next)
    more = o->info.signo() == sig;
  if (!more)
    _pending &= ~sig_bit(sig);
  if (sig >= 32)
    --_realtime;
  return e;
}

}  // namespace Tavo
