#include "sys/log_backend.h"

namespace Qb {

namespace {

enum : unsigned { Vcon_write = 0 };

void copy(void *dst, void const *src, unsigned n)
{
  auto *d = static_cast<char *>(dst);
  auto const *s = static_cast<char const *>(src);
  while (n--)
    *d++ = *s++;
}

} // namespace

int log_write(qb_cap_sel_t log, char const *text, unsigned long len)
{
  qb_utcb_t *u = qb_utcb();
  // Printing inside a request handler must leave the message being served intact.
  char saved[Log_backend::Saved_bytes];
  copy(saved, u, sizeof(saved));
  int result = 0;
  while (len)
    {
      unsigned const n = len < QB_VCON_WRITE_MAX ? unsigned(len) : unsigned(QB_VCON_WRITE_MAX);
      u->mr[0] = Vcon_write;
      u->mr[1] = n;
      copy(&u->mr[2], text, n);
      qb_msg_tag_t const t
        = qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + qb_words_for(n), 0, QB_MSG_TAG_NO_SWITCH),
                    (log & QB_CAP_MASK) | QB_OP_SEND, qb_timeout_pair(QB_TIMEOUT_NEVER, QB_TIMEOUT_NEVER));
      int const r = qb_reply_result(t, u);
      if (r < 0 && result == 0)
        result = r;
      text += n;
      len -= n;
    }
  copy(u, saved, sizeof(saved));
  return result;
}

} // namespace Qb
