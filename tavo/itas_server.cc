#include "itas_server.h"
#include "qb/err.h"
#include "sys/dbg.h"

namespace Itas {

namespace {

Qb::Dbg const svr_trace(Qb::Dbg::Server, "tavo_itas", "svr");

} // namespace

Itas_br_manager::Itas_br_manager(Qb::Cap_alloc_iface *caps) : Br_manager_timeouts(caps)
{
  Br_manager::alloc_buffer_demand(Demand{ Slots, 0, 0, 0 });
}

int Itas_br_manager::alloc_buffer_demand(Demand const &d)
{
  if (d.caps > Slots || d.mem || d.ports)
    return -QB_EINVAL;
  return 0;
}

qb_msg_tag_t Server::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  if (svr_trace.is_active())
    svr_trace.printf("request: tag=0x%lx proto=%ld obj=0x%lx\n", (unsigned long)tag.raw,
                     (long)qb_msg_tag_label(tag), (unsigned long)label);
  return Registry_server::dispatch(tag, label, u);
}

} // namespace Itas
