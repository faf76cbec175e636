// Signal numbers between the C library and the wire: programs see the C library's
// own numbers (so that its strsignal and headers agree with them); the signal
// service's protocol carries the ARM Linux numbering.
#pragma once

namespace Posix {

// The wire number of a C-library signal, 0 when the wire has none.
int signal_to_wire(int libc_sig);
// The C-library number of a wire signal, 0 when the C library has none.
int signal_from_wire(int wire_sig);

}  // namespace Posix
