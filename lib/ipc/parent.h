#pragma once
// The parent protocol as a parent receives it: a child's signal(signal, value), of
// which signal 0 is the child's exit with its exit value.
#include "qb/err.h"
#include "qb/msg_tag.h"
#include "qb/protocols.h"
#include "qb/utcb.h"

namespace Tavo {

struct Parent
{
  static constexpr long Protocol = TAVO_PROTO_PARENT;
  enum : qb_umword_t { Op_signal = 0, Sig_exit = 0 };

  // A decoded signal request.
  struct Signal
  {
    qb_umword_t signal;
    qb_umword_t value;
  };

  // Checks a request of this protocol: 0 with *s filled, or the error label to
  // answer (-1001 malformed or short, -38 another operation).
  static int decode(qb_msg_tag_t tag, qb_utcb_t const *u, Signal *s)
  {
    unsigned const words = qb_msg_tag_words(tag);
    if (!words || words + 2 * qb_msg_tag_items(tag) > QB_MSG_DATA_WORDS)
      return -QB_EMSGTOOSHORT;
    if (u->mr[0] != Op_signal)
      return -QB_ENOSYS;
    if (words < 3)
      return -QB_EMSGTOOSHORT;
    s->signal = u->mr[1];
    s->value = u->mr[2];
    return 0;
  }
};

} // namespace Tavo
