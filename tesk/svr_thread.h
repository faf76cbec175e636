#pragma once
// The POSIX thread behind "tesk-svr".
#include "qb/types.h"

namespace Tesk {
// Starts entry(arg) as the server thread (scheduling policy 6, priority 241) and names
// it for the kernel debugger; its kernel capability, or a negative error.
qb_cap_sel_t start_server_thread(void *(*entry)(void *), void *arg);
}
