#pragma once
// The application threads' pager and exception handler until the signal service
// takes them over: page faults go to the task's region map; an exception that raises
// a fatal signal is reported on the error stream with the registers and the stack,
// and handed to the backtrace service, which reads the task through the remote-access
// object served here and then ends the task.
#include "exception_signal_map.h"
#include "qb/msg_tag.h"
#include "qb/utcb.h"

namespace Itas {

// The default action of a fault's signal: ignored (no reply), the task ended, or the
// report and the backtrace request (no reply; the service ends the task).
qb_msg_tag_t fatal_signal(Tavo::Exc_regs const &regs, Tavo::Exception_signal const &sig);

// An exception of a thread that has no signal state: the default action of its fault's
// signal, or the region map's report of one that raises none. regs: the message's
// registers (tag, label, u: the message itself).
qb_msg_tag_t default_exception(Tavo::Exc_regs const &regs, qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);

// The report of an exception that raises no signal, as an error with the registers and
// the stack; no reply: the thread stays where it stopped.
qb_msg_tag_t unhandled_exception(Tavo::Exc_regs const &regs);

// Puts the handler and the remote-access object into the application's start.
void install_fault_reports();

} // namespace Itas
