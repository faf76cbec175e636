#pragma once
// What every timer tick does after re-arming and acknowledging its interrupt, in
// this order: the serial-escape poll, the tick trace, charging the running context,
// RCU, expiring timeouts, and the reschedule they ask for.
//
// The running context and the RCU machinery are not this layer's: their parts come
// in through the hooks below, bound at start-up by their owners. A null hook skips
// its step, which is how the kernel runs before those parts exist.
#include "debugger/log_event.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

struct Tb_entry;

namespace Tick_hooks {
// Adds us to the running context's consumed time (current()->charge_time).
extern void (*charge_current)(Unsigned64 us);
// The running context calls schedule for itself (current()->schedule()).
extern void (*schedule_current)();
// The RCU code's per-tick work on cpu: when a grace period waits for this CPU,
// record its quiescent state and run the callbacks that became due; true asks for
// a reschedule.
extern bool (*rcu_tick)(Cpu_number cpu);
// The user pc of the running context (its entry frame), for the tick trace.
extern Mword (*current_user_ip)();
// True when console input waits and the key check found the escape key (the
// kernel UART's input check and Vkey::check); bound by the tick's own set-up.
extern bool (*serial_escape_typed)();
}

extern Telv_log_event tick_log_event;

namespace Tick_work {
enum : Mword { Us_per_tick = 1000 };

// Whether the escape key typed on the console enters the debugger from the tick:
// the options' tick-polling flag, or the serial escape working by polling.
bool polls_console();

// Whether the tick drains console input into the key ring: whenever the UART's
// receive interrupt does not, whatever the options, so that a full receive FIFO
// never stops the far end of the line (an emulator then stops reading its
// terminal, its own escape keys included).
bool drains_console();

// One tick's work on cpu, interrupts masked. check_serial_esc: this tick object
// polls the console on this CPU.
void run(Cpu_number cpu, bool check_serial_esc);

// Formats a tick trace record: "u-ip=0x...".
int print(Tb_entry const *e, char *buf, size_t size);
}
