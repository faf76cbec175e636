#pragma once
// The root pager's two streams, both over the kernel log object.
#include "sys/log_backend.h"

namespace Kalvo {

// The standard streams, set up once, both in base 10.
Qb::Basic_ostream &out();
Qb::Basic_ostream &err();

} // namespace Kalvo
