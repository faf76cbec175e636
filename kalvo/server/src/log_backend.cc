#include "log_backend.h"
#include "sys/sys.h"

namespace Kalvo {

namespace {

enum : unsigned { Vcon_write = 0 };

void copy(void *dst, void const *src, unsigned n)
{
  auto *d = static_cast<char *>(dst);
  auto const *s = static_cast<char const *>(src);
  while (n--)
    *d++ = *s++;
}

Log_backend backend;
Qb::Basic_ostream streams[2];
bool streams_ready;

void setup_streams()
{
  if (__atomic_test_and_set(&streams_ready, __ATOMIC_ACQ_REL))
    return;
  for (Qb::Basic_ostream &s : streams)
    {
      s.set_backend(&backend);
      s.set_base(Qb::dec);
    }
}

} // namespace

void Log_backend::write(char const *text, unsigned long len)
{
  qb_utcb_t *u = qb_utcb();
  // Printing inside a request handler must leave the message being served intact.
  char saved[Saved_bytes];
  copy(saved, u, Saved_bytes);
  while (len)
    {
      unsigned const n = len < QB_VCON_WRITE_MAX ? unsigned(len) : unsigned(QB_VCON_WRITE_MAX);
      u->mr[0] = Vcon_write;
      u->mr[1] = n;
      copy(&u->mr[2], text, n);
      // Results are not looked at: there is nobody else to tell.
      qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + qb_words_for(n), 0, QB_MSG_TAG_NO_SWITCH),
                QB_BASE_LOG_CAP | QB_OP_SEND, qb_timeout_pair(QB_TIMEOUT_NEVER, QB_TIMEOUT_NEVER));
      text += n;
      len -= n;
    }
  copy(u, saved, Saved_bytes);
}

Qb::Basic_ostream &out()
{
  setup_streams();
  return streams[0];
}

Qb::Basic_ostream &err()
{
  setup_streams();
  return streams[1];
}

} // namespace Kalvo
