#pragma once
// The launch as a program started by the system performs it: files, memory and the
// stack window come through the program's own environment (its name spaces, memory
// allocator and region map), the new task's segments go into the region map the
// caller made for it (caps.rm), and slots come from the program's Cap_alloc.
#include "loader/env_hooks.h"
#include "loader/remote_app_model.h"

namespace Ldr {

class Env_app_model : public Env_hooks<Remote_app_model>
{
public:
  // own: the launching program's environment; std_caps: what the new task gets (the
  // task and thread slots are allocated here when invalid).
  Env_app_model(Tavo::Env const *own, Remote_app_std_caps const &std_caps)
    : Env_hooks(own, ""), _own(own), _std_caps(std_caps) {}

  bool all_segs_cow() override { return false; }
  void take_ref(qb_cap_sel_t c) override;
  void release_ref(qb_cap_sel_t c) override;

  Remote_stack *alloc_app_stack(qb_umword_t size, qb_cap_sel_t *ds) override;
  void get_task_caps(Remote_app_std_caps *caps) override;

  // The initial capabilities the new task gets (the list stays the caller's).
  void set_initial_caps(Initial_cap const *list, unsigned num) { _initial = list; _num_initial = num; }
  unsigned initial_caps(Initial_cap const **list) override { *list = _initial; return _num_initial; }

private:
  qb_cap_sel_t target_rm() const override { return caps.rm; }

  Tavo::Env const *_own;
  Remote_app_std_caps _std_caps;
  Initial_cap const *_initial = nullptr;
  unsigned _num_initial = 0;
};

} // namespace Ldr
