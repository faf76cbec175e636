#include "fake_servers.h"
#include <cstring>
#include "qb/protocols.h"
#include "sys/env.h"

Fake_servers::Fake_servers()
{
  Fake_kernel::reset();
  env.parent = env.itas = env.dbg_events = QB_INVALID_CAP;
  env.rm = Rm;
  env.log = Log;
  env.factory = Factory;
  env.mem_alloc = Mem;
  finish_table();
  Tavo::set_env(&env);
  Fake_kernel::answer = [this](Fake_kernel::Call const &c, qb_utcb_t *u) { return serve(c, u); };
}

Fake_servers::~Fake_servers()
{
  Fake_kernel::answer = nullptr;
  Tavo::set_env(nullptr);
}

void Fake_servers::finish_table()
{
  Tavo::Env_cap_entry end{};
  end.cap = QB_INVALID_CAP;
  end.flags = Tavo::Env_cap_entry::End_flags;
  table.push_back(end);
  env.caps = reinterpret_cast<qb_addr_t>(table.data());
}

void Fake_servers::add_initial(char const *name, qb_cap_sel_t sel)
{
  table.pop_back();
  Tavo::Env_cap_entry e{};
  e.cap = sel;
  strncpy(e.name, name, sizeof(e.name));
  table.push_back(e);
  finish_table();
}

Fake_servers::Obj &Fake_servers::add(qb_cap_sel_t sel, int proto, char const *initial_name)
{
  Obj &o = objs[sel & QB_CAP_MASK];
  o = Obj{};
  o.proto = proto;
  if (initial_name)
    add_initial(initial_name, sel);
  return o;
}

std::vector<std::string> Fake_servers::console_writes() const
{
  std::vector<std::string> r;
  for (Fake_kernel::Call const &c : Fake_kernel::calls_to(Log))
    if (c.proto() == QB_PROTO_LOG && c.mr.at(0) == 0)
      r.push_back(std::string(reinterpret_cast<char const *>(c.mr.data() + 2), c.mr.at(1)));
  return r;
}

qb_msg_tag_t Fake_servers::serve(Fake_kernel::Call const &c, qb_utcb_t *u)
{
  qb_cap_sel_t const sel = c.sel & QB_CAP_MASK;
  if (sel == Rm)
    {
      rm_calls.push_back(c);
      if (c.mr.at(0) == 0)              // attach: the dataspace's bytes are "mapped" where they lie
        {
          if (refuse_attach)
            return qb_msg_tag(refuse_attach, 0, 0, 0);
          unsigned const words = qb_msg_tag_words(c.tag);
          qb_cap_sel_t const ds = c.mr.at(words + 1) & QB_CAP_MASK;
          auto it = objs.find(ds);
          u->mr[0] = it == objs.end() ? 0 : qb_umword_t(reinterpret_cast<uintptr_t>(it->second.data.data()));
          return qb_msg_tag(0, 1, 0, 0);
        }
      if (c.mr.at(0) == 1)              // detach: nothing left over
        {
          u->mr[0] = c.mr.at(1);
          u->mr[1] = c.mr.at(2);
          u->mr[2] = QB_INVALID_CAP;
          return qb_msg_tag(0, 3, 0, 0);
        }
      return qb_msg_tag(0, 0, 0, 0);
    }
  auto it = objs.find(sel);
  if (it == objs.end())
    return qb_msg_tag(0, 0, 0, 0);
  Obj &o = it->second;
  switch (c.proto())
    {
    case QB_PROTO_META:
      if (c.mr.at(0) == 1)
        {
          if (o.meta_broken)
            {
              u->mr[0] = qb_umword_t(o.proto);
              u->mr[1] = 200;           // more name than the reply carries
              return qb_msg_tag(0, 3, 0, 0);
            }
          u->mr[0] = qb_umword_t(o.proto);
          u->mr[1] = 4;
          memcpy(&u->mr[2], "abc", 4);
          return qb_msg_tag(0, 3, 0, 0);
        }
      return qb_msg_tag(int(c.mr.at(1)) == o.proto, 0, 0, 0);
    case TAVO_PROTO_NAMESPACE:
      {
        std::string const name(reinterpret_cast<char const *>(&c.mr.at(2)), c.mr.at(1));
        auto n = o.names.find(name);
        if (n == o.names.end())
          return qb_msg_tag(-2, 0, 0, 0);
        // The found object appears in the receive slot.
        qb_cap_sel_t const slot = c.br0 & QB_CAP_MASK;
        objs[slot] = objs.at(n->second & QB_CAP_MASK);
        u->mr[0] = 0;
        u->mr[1] = QB_MAP_ITEM_MAP;
        u->mr[2] = slot;
        return qb_msg_tag(0, 1, 1, 0);
      }
    case TAVO_PROTO_DATASPACE:
      if (c.mr.at(0) == 2)              // info
        {
          u->mr[0] = qb_umword_t(o.data.size());
          u->mr[1] = 0;
          u->mr[2] = 0;
          u->mr[3] = 0;
          return qb_msg_tag(0, 4, 0, 0);
        }
      return qb_msg_tag(0, 0, 0, 0);
    default:
      return qb_msg_tag(0, 0, 0, 0);
    }
}
