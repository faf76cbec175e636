#pragma once
// The root task's served objects: capability slots from a bitmap, one gate per
// object, the deletion interrupt through which the kernel reports gates that lost
// their last capability, and the loop that serves them all on one thread.
#include "cxx/bitmap_cap_alloc.h"
#include "server_object.h"

namespace Vum {

using Cap_alloc = Tavo::Util::Cap_alloc<8192>;

class Object_pool
{
public:
  enum : qb_cap_sel_t { Rcv_cap = 0x100000, Own_task = 0x1000, Factory = 0x2000, Thread = 0x3000 };

  Object_pool();

  // Creates the gate of o (label: o's address); answers its selector. Throws
  // Out_of_memory when no slot or no gate can be had.
  qb_cap_sel_t register_object(Server_object *o);
  // For objects made for clients: linked into the list behind after, registered, and
  // their gate's count lowered so that only client capabilities keep them.
  qb_cap_sel_t register_client_object(Server_object *o, Server_object *after);

  // Sets up the deletion interrupt (false: a fatal message was printed).
  bool init_deletion_irq();
  // The deletion interrupt: destroys every object whose gate is gone.
  void deletion_irq();

  // One request: the reply tag (label -1000: no reply).
  qb_msg_tag_t handle(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  // Serves for ever.
  [[noreturn]] void loop();

  Cap_alloc &cap_alloc() { return _caps; }
  Server_object &list_head() { return _head; }

  // Whether the kernel still knows a capability in the own task.
  static bool cap_valid(qb_cap_sel_t sel);
  // Unmaps a capability of the own task (flags 0x80000002 or 0xc0000002).
  static void unmap_cap(qb_cap_sel_t sel, qb_umword_t flags);

  static Object_pool &get();

private:
  struct Head : Server_object
  {
    qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override { return qb_msg_tag(-39, 0, 0, 0); }
    char const *type_name() const override { return "list head"; }
  };

  // The deletion interrupt arrives with this object's address as its label.
  struct Irq_ep : Server_object
  {
    Object_pool *pool;
    qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override;
    char const *type_name() const override { return "Vum::Object_pool"; }
  };

  Cap_alloc _caps{ 0x101 };
  Head _head;
  Irq_ep _irq_ep;
  qb_cap_sel_t _irq = QB_INVALID_CAP;
};

} // namespace Vum
