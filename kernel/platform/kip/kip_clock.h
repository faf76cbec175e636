#pragma once
// The two clock routines in the kernel info page.
#include "platform/types.h"

namespace Kip {

struct Clock_scaler { Mword mult; Mword shift; };   // value = (count * mult) >> (32 - shift)

// Copies the routines with their scalers into the page and makes them executable.
void init_clock(Clock_scaler us, Clock_scaler ns);

}
