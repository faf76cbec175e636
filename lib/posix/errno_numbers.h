// Error numbers between the wire and the C library: the protocols carry the ARM Linux
// numbers, programs see the C library's own (so that strerror agrees). The system's
// own numbers (1000 and up, 2000 + an IPC error code) are the same on both sides.
#pragma once

namespace Posix {

// The C library's errno for a wire error number (positive); unknown ones stay as
// they are.
int errno_from_wire(int wire);

}  // namespace Posix
