#pragma once
// The program the root task starts and is the parent of: its task, its first thread
// and its region map, and the parent object through which the program reports its
// exit. The exit destroys the program with everything it held.
#include "region_map.h"
#include "server_object.h"

namespace Vum {

class Allocator;

class App_task : public Server_object
{
public:
  enum : qb_umword_t { Op_signal = 0, Sig_exit = 0 };

  // The task's region map goes on alloc's heap, served for clients and kept here.
  App_task(Allocator &alloc, void const *kip);
  ~App_task() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "App_task"; }

  Region_map *region_map() const { return _rm.get(); }
  qb_cap_sel_t task_cap = QB_INVALID_CAP;
  qb_cap_sel_t thread_cap = QB_INVALID_CAP;

private:
  void release_cap(qb_cap_sel_t &sel);
  cxx::Weak_ref<Region_map> _rm;
};

} // namespace Vum
