#include "ipc/server.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace Tavo {
namespace Util {

namespace {

qb_msg_tag_t error_reply(long err) { return qb_msg_tag(int(err), 0, 0, 0); }

} // namespace

qb_msg_tag_t Registry_server::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  Qb::Epiface *o = _registry.object_of(label);
  if (!o)
    return error_reply(-QB_EBADPROTO);
  try
    {
      return o->dispatch(tag, label, u);
    }
  catch (Qb::Runtime_error const &e)
    {
      return error_reply(e.err_no());
    }
  catch (int e)
    {
      return error_reply(e);
    }
  catch (long e)
    {
      return error_reply(e);
    }
}

qb_timeout_t Registry_server::wait_timeout(qb_utcb_t *u)
{
  Qb::Ipc_svr::Timeout const *t = _br.queue().first();
  if (!t || !t->expiry())
    return qb_timeout_t{ QB_SERVER_TIMEOUT_NEVER };
  qb_uint64_t const e = t->expiry();
  u->br[QB_SERVER_TIMEOUT_BR] = qb_umword_t(e);
  u->br[QB_SERVER_TIMEOUT_BR + 1] = qb_umword_t(e >> 32);
  return qb_timeout_t{ QB_SERVER_TIMEOUT_ABS_BR56 };
}

qb_msg_tag_t Registry_server::wait(qb_utcb_t *u, qb_umword_t *label)
{
  for (;;)
    {
      _br.queue().run_due(Qb::kip_clock_us());
      before_wait();
      _br.setup_wait(u);
      *label = 0;
      qb_msg_tag_t const t = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_OPEN_WAIT, wait_timeout(u), label);
      if (!qb_msg_tag_has_error(t))
        return t;
    }
}

void Registry_server::loop(qb_utcb_t *u)
{
  qb_msg_tag_t r = qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
  for (;;)
    {
      qb_umword_t label = 0;
      qb_msg_tag_t tag;
      if (qb_msg_tag_label(r) == -QB_ENOREPLY)
        tag = wait(u, &label);
      else if (_br.queue().first_due(Qb::kip_clock_us()))
        {
          // A due timeout: the reply goes alone, the timeout runs in the wait.
          qb_invoke(r, QB_SEL_REPLY_ONLY, qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER));
          tag = wait(u, &label);
        }
      else
        {
          before_wait();
          _br.setup_wait(u);
          tag = qb_invoke(r, QB_SEL_REPLY_AND_WAIT, wait_timeout(u), &label);
          if (qb_msg_tag_has_error(tag))
            tag = wait(u, &label);
        }
      r = dispatch(tag, label, u);
    }
}

} // namespace Util
} // namespace Tavo
