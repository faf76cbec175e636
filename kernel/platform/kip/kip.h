#pragma once
// The kernel's view of its kernel info page.
#include "qb/kip.h"
#include "platform/types.h"

namespace Kip {

// The page itself, in the image's .kip section.
Qb::Kip *kip();

// Completes the page at boot: the fixed values and the user address-space descriptor.
void init();
// Copies d into the first free descriptor slot; panics when there is none.
unsigned add_mem_desc(Qb::Kip *k, Qb::Mem_desc d);

inline char const *version_string(Qb::Kip const *k) { return k->version_string(); }

} // namespace Kip
