#pragma once
// The runtime's server loop: its main thread serves every object of the task (the
// region map, and the signal service, fault handlers and remote access that register
// with it) at priority 255. Requests reach an object by their gate label; an object
// answers by protocol number (protocol_table.h).
#include "ipc/server.h"

namespace Itas {

// The loop's receive buffers: exactly two capability slots, taken when the manager
// is built; an object that asks for more (or for memory or ports) is refused.
class Itas_br_manager : public Tavo::Util::Br_manager_timeouts
{
public:
  enum : unsigned { Slots = 2 };
  explicit Itas_br_manager(Qb::Cap_alloc_iface *caps);
  int alloc_buffer_demand(Demand const &d) override;
};

class Server : public Tavo::Util::Registry_server
{
public:
  // thread: the serving thread (the environment's main thread), factory: where gates
  // come from.
  Server(Itas_br_manager *br, qb_cap_sel_t thread, qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps)
    : Registry_server(br, thread, factory, caps) {}

  // With the Server debug bit each request is traced before it is dispatched.
  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
};

} // namespace Itas
