#pragma once
// The runtime's loader hooks: it loads the application into its own task, so files,
// memory and address-space changes go through the task's region map, allocator and
// name spaces (the capabilities of its start environment).
#include "loader/app_model.h"
#include "loader/env_hooks.h"
#include "qb/start_records.h"

namespace Itas {

class App_model : public Ldr::Env_hooks<Ldr::App_model>
{
public:
  explicit App_model(Tavo::Env const *env, qb_umword_t ldr_flags)
    : Env_hooks(env, "tavo_itas: "), _env(env), _ldr_flags(ldr_flags) {}

  bool all_segs_cow() override { return _ldr_flags & Tavo::Aux::All_segs_cow; }

private:
  qb_cap_sel_t target_rm() const override { return _env->rm; }

  Tavo::Env const *_env;
  qb_umword_t _ldr_flags;
};

} // namespace Itas
