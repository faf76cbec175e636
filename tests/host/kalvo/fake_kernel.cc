#include "fake_kernel.h"
#include <cstring>
#include "sys/sys.h"

std::function<qb_msg_tag_t(Fake_kernel::Call const &, qb_utcb_t *)> Fake_kernel::answer;
std::vector<Fake_kernel::Call> Fake_kernel::calls;
qb_utcb_t Fake_kernel::utcb;

void Fake_kernel::reset()
{
  answer = nullptr;
  calls.clear();
  std::memset(&utcb, 0, sizeof(utcb));
}

std::vector<Fake_kernel::Call> Fake_kernel::calls_to(qb_cap_sel_t sel)
{
  std::vector<Call> r;
  for (Call const &c : calls)
    if ((c.sel & QB_CAP_MASK) == (sel & QB_CAP_MASK))
      r.push_back(c);
  return r;
}

std::string Fake_kernel::log_text()
{
  std::string s;
  for (Call const &c : calls_to(QB_BASE_LOG_CAP))
    s += c.text();
  return s;
}

qb_utcb_t *qb_utcb() { return &Fake_kernel::utcb; }

qb_msg_tag_t qb_invoke(qb_msg_tag_t tag, qb_cap_sel_t sel_ops, qb_timeout_t to, qb_umword_t *label)
{
  qb_utcb_t *u = &Fake_kernel::utcb;
  unsigned const n = qb_msg_tag_words(tag) + 2 * qb_msg_tag_items(tag);
  Fake_kernel::Call c{ tag, sel_ops, to, *label, std::vector<qb_umword_t>(u->mr, u->mr + n), u->br[0] };
  Fake_kernel::calls.push_back(c);
  if (sel_ops == (QB_INVALID_CAP | QB_OP_RECEIVE))
    {
      // A wait for good ends the test's call; a wait with a timeout times out.
      if (to.raw == 0)
        throw Fake_kernel::Stopped{ "sleep" };
      u->error = QB_IPC_RETIMEOUT;
      return qb_msg_tag(0, 0, 0, QB_MSG_TAG_ERROR);
    }
  if (sel_ops == (QB_INVALID_CAP | QB_OP_CALL) && c.proto() == QB_PROTO_THREAD)
    throw Fake_kernel::Stopped{ "exception" };
  if (Fake_kernel::answer)
    return Fake_kernel::answer(c, u);
  return qb_msg_tag(0, 0, 0, 0);
}
