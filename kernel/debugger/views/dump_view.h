#pragma once
// The memory dump as other views open it: at an address of a space (0 the kernel, 1
// physical memory, else a task's space) and a nesting depth.
#include "platform/types.h"

namespace Telv_dump {

enum : unsigned { Max_nested_depth = 7 };

// True when the caller should redraw, false when every view should close.
bool open(Mword space, Address addr, unsigned depth);

} // namespace Telv_dump
