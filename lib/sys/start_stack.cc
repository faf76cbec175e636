#include "sys/start_stack.h"

namespace Tavo {

bool parse_initial_stack(qb_umword_t *sp, Start_info *out, unsigned limit)
{
  *out = Start_info{};
  qb_umword_t const argc = sp[0];
  if (argc + 2 >= limit)
    return false;
  out->argc = int(argc);
  out->argv = reinterpret_cast<char **>(sp + 1);
  unsigned i = argc + 2;             // the first environment pointer
  out->envp = reinterpret_cast<char **>(sp + i);
  while (i < limit && sp[i])
    ++i;
  ++i;
  out->auxv = sp + i;
  for (; i + 1 < limit; i += 2)
    {
      qb_umword_t const type = sp[i];
      qb_umword_t const value = sp[i + 1];
      if (type == At_null)
        return true;
      if (type == At_tavo_env)
        out->env = reinterpret_cast<Env *>(value);
      else if (type == At_tavo_aux)
        out->aux = reinterpret_cast<Aux *>(value);
      else if (type == At_tavo_kip)
        out->kip = value;
    }
  return false;
}

} // namespace Tavo
