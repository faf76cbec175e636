#pragma once
// Where a program finds its start records and the kernel info page: set once by the
// start-up code (from the auxiliary vector, or the root task's own records) before
// any static constructor runs.
#include "qb/kip.h"
#include "qb/start_records.h"

namespace Tavo {

Env *env();
Aux *aux();
Qb::Kip *kip();

void set_env(Env *e);
void set_aux(Aux *a);
void set_kip(Qb::Kip *k);

} // namespace Tavo

namespace Qb {

// The current time of the kernel info page's clock in microseconds: the routine the
// kernel places in the page; 0 while the program has no kernel info page.
qb_uint64_t kip_clock_us(Kip const *kip);
inline qb_uint64_t kip_clock_us() { return kip_clock_us(Tavo::kip()); }

} // namespace Qb
