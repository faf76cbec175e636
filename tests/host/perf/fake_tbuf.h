#pragma once
// The trace buffer's two performance-counter readers, as installed.
#include "platform/types.h"

namespace Fake {
extern Mword (*perf_read[2])();
void reset_tbuf();
}
