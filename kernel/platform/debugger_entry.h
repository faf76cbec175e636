#pragma once
// Entering the kernel debugger from kernel code. Each stub saves the current state as
// a trap frame with fault address -1 and its own error code, calls the debugger's
// trap handler (when one is installed) and returns with every register and the status
// unchanged. The stubs live with the exception entry code.
#include "platform/types.h"

extern "C" {
void entry_enter_debugger(char const *reason);                  // 0xcc000000
void entry_enter_debugger_text(char const *text, size_t len);   // 0xcc000001
void entry_enter_debugger_command(char const *cmd, size_t len); // 0xcc000002
void entry_enter_debugger_ipi();                                // 0xcc000003
}

namespace Entry {
enum : Mword { Dbg_reason = 0xcc000000, Dbg_text = 0xcc000001, Dbg_command = 0xcc000002,
               Dbg_ipi = 0xcc000003 };
inline void enter_debugger(char const *reason) { entry_enter_debugger(reason); }
inline void enter_debugger_text(char const *t, size_t n) { entry_enter_debugger_text(t, n); }
inline void enter_debugger_command(char const *c, size_t n) { entry_enter_debugger_command(c, n); }
inline void enter_debugger_ipi() { entry_enter_debugger_ipi(); }
}
