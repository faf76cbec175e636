#pragma once
// IPC- and page-fault-logging settings as the "I" and "P" commands change them, and
// their status lines: apart from the kernel, so that the rules run on the host.
#include "debugger/log_event.h"
#include "platform/types.h"

class String_buffer;

namespace Log_switch {

enum class Ipc_mode { Off, Unbuffered, Buffered, Slow_path };

struct Ipc_state
{
  Ipc_log_settings &s;
  bool &slow_path;    // the "without shortcut" flag
};

// Applies a mode; answers whether the logged system-call entry belongs in place.
// The slow path turns logging off as well, so that the status never claims records
// that nobody writes.
bool set_ipc_mode(Ipc_state st, Ipc_mode m);
void clear_ipc_restrictions(Ipc_log_settings &s);
void clear_pf_restrictions(Pf_log_settings &s);

// The status lines (without the closing newline).
void ipc_status(String_buffer &b, Ipc_log_settings const &s, bool slow_path);
void pf_status(String_buffer &b, Pf_log_settings const &s);

} // namespace Log_switch
