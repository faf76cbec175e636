#include "program_launcher.h"

#include <cstring>
#include <vector>

#include "loader/env_app_model.h"
#include "lua_app_task.h"
#include "sys/env.h"

namespace Tesk {

namespace {

// The launcher's own environment for files, memory and the stack window; the initial
// capabilities at the selectors and with the rights the start environment gave them.
class Lua_app_model : public Ldr::Env_app_model
{
public:
  Lua_app_model(Ldr::Remote_app_std_caps const &caps, Lua::Exec_params const &p)
    : Env_app_model(Tavo::env(), caps), _p(p) {}

  qb_cap_sel_t push_initial_caps(qb_cap_sel_t first, Tavo::Env_cap_entry *table,
                                 unsigned *num) override
  {
    auto const &list = _p.caps.entries();
    unsigned n = 0;
    for (auto const &e : list)
      {
        if (n == Max_initial_caps)
          break;
        Tavo::Env_cap_entry &rec = table[n++];
        std::memset(&rec, 0, sizeof rec);
        rec.cap = e.dst;
        std::memcpy(rec.name, e.name,
                    e.name_len < sizeof rec.name ? e.name_len : sizeof rec.name);
      }
    *num = n;
    return list.empty() ? first : _p.first_free;
  }

  void map_initial_caps(qb_cap_sel_t task, qb_cap_sel_t) override { _p.caps.map_all(task); }

private:
  Lua::Exec_params const &_p;
};

} // namespace

void Program_launcher::start(Lua::Exec_params const &p, Lua::Lua_app_task &t)
{
  Ldr::Remote_app_std_caps caps;
  caps.factory = p.factory.sel;
  caps.task = t.task_cap();
  caps.thread = t.thread_cap();
  caps.parent = t.parent_receiver()->obj_cap();
  caps.mem_alloc = p.mem.sel;
  caps.scheduler = p.scheduler.sel;
  caps.rm = t.rm_cap();
  caps.log = p.log.sel;
  caps.dbg_events = p.dbg_events.sel;

  std::vector<char const *> args, envs;
  for (auto const &a : p.args)
    args.push_back(a.c_str());
  for (auto const &e : p.env)
    envs.push_back(e.c_str());

  Lua_app_model am(caps, p);
  am.args = args.data();
  am.num_args = unsigned(args.size());
  am.envs = envs.data();
  am.num_envs = unsigned(envs.size());
  am.tavo_loader = p.tavo_loader.c_str();
  am.prog_info.dbg_lvl = p.tavo_dbg;
  am.prog_info.ldr_flags = p.ldr_flags;
  if (p.base != Lua::Exec_params::No_base)
    am.prog_info.load_base = p.base;
  if (p.itas_base != Lua::Exec_params::No_base)
    am.prog_info.base = p.itas_base;
  Ldr::Loader::start(am);
}

} // namespace Tesk
