#pragma once
// The fuzzer's own threads: the echo server of the round-trip check, the sink that
// serves child threads as pager and exception handler, the watchdog that reports a
// stall, and the worker threads in fuzz slots that spin, sleep, call around or wait
// while the main thread changes and deletes them.
#include "fuzz.h"

namespace Fuzz {

enum : unsigned { Worker_kinds = 4 };

using Entry = void (*)();

Entry worker_entry(unsigned kind);
Mword worker_stack_top(unsigned worker);
// Seeds worker i's generator before it is started with kind.
void worker_prepare(unsigned worker, unsigned kind);

// Starts the echo server, the sink and the watchdog (threads 1-3 of the task).
bool start_service_threads(uint64_t seed);

// When the sink received items into fuzz slots, what they hold is no longer known.
void sink_learned_items();

enum : Mword { Echo_magic = 0x600dcafe, Echo_label = 0x100 };

} // namespace Fuzz
