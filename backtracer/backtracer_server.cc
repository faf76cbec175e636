#include "backtracer_server.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include "print_backtrace.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/invoke.h"

namespace Bt {

namespace {

enum : qb_umword_t { Remote_access_exit = 2 };

qb_msg_tag_t answer(int label) { return qb_msg_tag(label, 0, 0, 0); }

Qb::Type_info const *dbg_events_type()
{
  static Qb::Type_info const ti{ 0, 0, nullptr, typeid(Tavo::Dbg_events).name() };
  return &ti;
}

// Asks the crashed task's runtime to end the task; no answer is waited for. The
// runtime may be busy for a moment with another of the task's threads (a second
// crash report, a page fault): the message waits for it a while, since a lost one
// leaves the task alive for good, but a runtime that never listens again does not
// stop the service.
void end_task(qb_cap_sel_t remote_access)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Remote_access_exit;
  u->mr[1] = Backtracer_exit_code;
  qb_invoke(qb_msg_tag(TAVO_PROTO_REMOTE_ACCESS, 2, 0, 0), (remote_access & QB_CAP_MASK) | QB_OP_SEND,
            qb_timeout_pair(qb_timeout_from_us(2000000), QB_TIMEOUT_ZERO));
}

} // namespace

void Backtrace_request_runner::expired()
{
  Request r;
  while (_queue.take(&r))
    {
      print_backtrace(r.regs, r.region_map, r.remote_access, _images);
      fflush(stdout);
      end_task(r.remote_access);
      Tavo::Util::cap_alloc().free(r.region_map, Tavo::Task_cap);
      Tavo::Util::cap_alloc().free(r.remote_access, Tavo::Task_cap);
    }
}

qb_msg_tag_t Backtracer_server::dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  long const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return Qb::meta_dispatch(dbg_events_type(), tag, u);
  Request_msg m{};
  m.label = int(proto);
  m.mr = u->mr;
  m.words = qb_msg_tag_words(tag);
  m.items = qb_msg_tag_items(tag);
  for (unsigned i = 0; i < Request_items && i < m.items && m.words + 2 * i < QB_MSG_DATA_WORDS; ++i)
    m.item_word0[i] = u->mr[m.words + 2 * i];
  if (int const e = check_request(m))
    return answer(e);
  return op_request_backtrace(u);
}

qb_msg_tag_t Backtracer_server::op_request_backtrace(qb_utcb_t *u)
{
  Qb::Ipc_svr::Server_iface *svr = server_iface();
  Request r;
  std::memcpy(&r.regs, &u->mr[1], sizeof r.regs);
  r.remote_access = svr->get_rcv_cap(0);
  r.region_map = svr->get_rcv_cap(1);
  // The received capabilities stay here; the loop gets fresh slots in their place.
  for (int i = 0; i < int(Request_items); ++i)
    if (int const e = svr->realloc_rcv_cap(i))
      {
        // The slots of the items already replaced belong to the request now.
        for (int k = 0; k < i; ++k)
          Tavo::Util::cap_alloc().free(k ? r.region_map : r.remote_access, Tavo::Task_cap);
        return answer(e);
      }
  if (!_queue.push(r))
    {
      Tavo::Util::cap_alloc().free(r.region_map, Tavo::Task_cap);
      Tavo::Util::cap_alloc().free(r.remote_access, Tavo::Task_cap);
      return answer(-QB_ENOMEM);
    }
  if (!_runner.is_queued())
    svr->add_timeout(&_runner, 1);
  return answer(0);
}

}  // namespace Bt
