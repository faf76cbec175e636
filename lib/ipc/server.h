#pragma once
// The server loop of one serving thread: wait, find the object by the received label,
// let it dispatch, reply and wait again in one call; run the timeouts that are due.
#include "ipc/br_manager.h"
#include "ipc/object_registry.h"

namespace Tavo {
namespace Util {

class Registry_server
{
public:
  Registry_server(qb_cap_sel_t server_thread, qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps)
    : _own_br(caps), _br(_own_br), _registry(&_br, server_thread, factory, caps) {}
  // A loop whose receive buffers a manager of the caller's keeps (it outlives the loop).
  Registry_server(Br_manager_timeouts *br, qb_cap_sel_t server_thread, qb_cap_sel_t factory,
                  Qb::Cap_alloc_iface *caps)
    : _own_br(caps), _br(*br), _registry(&_br, server_thread, factory, caps) {}
  virtual ~Registry_server() = default;

  Object_registry *registry() { return &_registry; }
  Br_manager_timeouts *buffers() { return &_br; }

  // Serves for good; leaves only by an exception that is no error reply.
  [[noreturn]] void loop(qb_utcb_t *u = qb_utcb());

  // One request: the object named by label answers it (errors thrown as
  // Qb::Runtime_error or as a number become the reply label); labels of no
  // registered object get -39.
  virtual qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);

protected:
  // Runs before every wait; may throw to end the loop.
  virtual void before_wait() {}

private:
  // The timeout pair of a wait, with the first expiry in buffer registers 56/57.
  qb_timeout_t wait_timeout(qb_utcb_t *u);
  qb_msg_tag_t wait(qb_utcb_t *u, qb_umword_t *label);

  Br_manager_timeouts _own_br;
  Br_manager_timeouts &_br;
  Object_registry _registry;
};

} // namespace Util
} // namespace Tavo

namespace Qb {

// The counting allocator behind the framework's allocator interface.
class Counting_cap_alloc_iface : public Cap_alloc_iface
{
public:
  qb_cap_sel_t alloc() override;
  void free(qb_cap_sel_t cap) override;
};

} // namespace Qb
