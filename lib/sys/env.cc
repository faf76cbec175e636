#include "sys/env.h"

namespace {

Tavo::Env *the_env;
Tavo::Aux *the_aux;
Qb::Kip *the_kip;

} // namespace

namespace Tavo {

Env *env() { return the_env; }
Aux *aux() { return the_aux; }
Qb::Kip *kip() { return the_kip; }

void set_env(Env *e) { the_env = e; }
void set_aux(Aux *a) { the_aux = a; }
void set_kip(Qb::Kip *k) { the_kip = k; }

} // namespace Tavo

#ifdef __arm__
namespace Qb {

qb_uint64_t kip_clock_us(Kip const *kip)
{
  return kip ? kip->clock_us() : 0;
}

} // namespace Qb
#endif
