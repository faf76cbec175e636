#include "fake_kernel.h"
#include <cstring>
#include "sys/env.h"
#include "sys/sys.h"

std::function<qb_msg_tag_t(Fake_kernel::Call const &, qb_utcb_t *)> Fake_kernel::answer;
std::vector<Fake_kernel::Call> Fake_kernel::calls;
qb_utcb_t Fake_kernel::utcb;
qb_utcb_t *Fake_kernel::current = &Fake_kernel::utcb;
std::deque<Fake_kernel::Request> Fake_kernel::requests;
qb_uint64_t Fake_kernel::now_us;

void Fake_kernel::reset()
{
  answer = nullptr;
  calls.clear();
  requests.clear();
  now_us = 0;
  current = &utcb;
  std::memset(&utcb, 0, sizeof(utcb));
}

void Fake_kernel::push_request(int proto, qb_umword_t label, std::vector<qb_umword_t> words)
{
  requests.push_back(Request{ qb_msg_tag(proto, unsigned(words.size()), 0, 0), label, words });
}

void Fake_kernel::push_timeout() { requests.push_back(Request{ qb_msg_tag(0, 0, 0, 0), 0, {}, true }); }

std::vector<Fake_kernel::Call> Fake_kernel::calls_with(qb_cap_sel_t sel_ops)
{
  std::vector<Call> r;
  for (Call const &c : calls)
    if (c.sel == sel_ops)
      r.push_back(c);
  return r;
}

namespace Qb {
qb_uint64_t kip_clock_us(Kip const *) { return Fake_kernel::now_us; }
}

namespace {

// A server wait: the next scripted request, or its timeout.
qb_msg_tag_t serve_wait(qb_utcb_t *u, qb_timeout_t to, qb_umword_t *label)
{
  if (Fake_kernel::requests.empty())
    throw Fake_kernel::Stopped{ "no more requests" };
  Fake_kernel::Request r = Fake_kernel::requests.front();
  Fake_kernel::requests.pop_front();
  if (r.timeout)
    {
      if (qb_timeout_rcv(to) != 0x8038)
        throw Fake_kernel::Stopped{ "timeout without an absolute wait" };
      Fake_kernel::now_us = u->br[56] | (qb_uint64_t(u->br[57]) << 32);
      u->error = QB_IPC_RETIMEOUT;
      return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
    }
  for (unsigned i = 0; i < r.words.size(); ++i)
    u->mr[i] = r.words[i];
  *label = r.label;
  return r.tag;
}

} // namespace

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

qb_utcb_t *qb_utcb() { return Fake_kernel::current; }

qb_msg_tag_t qb_invoke(qb_msg_tag_t tag, qb_cap_sel_t sel_ops, qb_timeout_t to, qb_umword_t *label)
{
  qb_utcb_t *u = Fake_kernel::current;
  unsigned const n = qb_msg_tag_words(tag) + 2 * qb_msg_tag_items(tag);
  Fake_kernel::Call c{ tag, sel_ops, to, *label, std::vector<qb_umword_t>(u->mr, u->mr + n), u->br[0] };
  Fake_kernel::calls.push_back(c);
  // A receive on itself without a time limit never ends.
  if (sel_ops == (QB_INVALID_CAP | QB_OP_RECEIVE) && qb_timeout_rcv(to) == QB_TIMEOUT_NEVER)
    throw Fake_kernel::Stopped{ "sleep" };
  if (sel_ops == (QB_INVALID_CAP | QB_OP_CALL) && c.proto() == QB_PROTO_THREAD)
    throw Fake_kernel::Stopped{ "exception" };
  if (sel_ops == QB_SEL_OPEN_WAIT || sel_ops == QB_SEL_REPLY_AND_WAIT)
    return serve_wait(u, to, label);
  if (Fake_kernel::answer)
    return Fake_kernel::answer(c, u);
  return qb_msg_tag(0, 0, 0, 0);
}
