#include "aux.h"
#include "sys/env.h"

namespace Tavo {

namespace {
Aux_state program_aux{ {}, nullptr, nullptr, 0, 0, 0, 4096 };
}

void aux_read(qb_umword_t const *auxv, Aux_state *out)
{
  *out = Aux_state{};
  out->vector = auxv;
  for (qb_umword_t const *p = auxv; p && p[0] != 0; p += 2)
    {
      if (p[0] < Aux_state::Table_size)
        out->table[p[0]] = Aux_entry{ p[0], p[1] };
      if (p[0] == AT_TAVO_ENV)
        out->env = reinterpret_cast<Env *>(p[1]);
      else if (p[0] == AT_TAVO_KIP)
        out->kip = p[1];
    }
  out->phdr = out->table[3].value;
  out->phnum = unsigned(out->table[5].value);
  out->page_size = out->table[6].value ? unsigned(out->table[6].value) : 4096;
}

void aux_init(qb_umword_t const *auxv)
{
  aux_read(auxv, &program_aux);
  set_env(program_aux.env);
  set_kip(reinterpret_cast<Qb::Kip *>(program_aux.kip));
}

Aux_state const &aux_state() { return program_aux; }

} // namespace Tavo
