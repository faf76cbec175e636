#pragma once
// The thread control block screen as other views open it.
class Thread;

namespace Telv_tcb {
// Level 0 from the command line, above 0 from a list; true when the caller should
// redraw (Home at a level above 0), false when the screen was left.
bool show(Thread *t, unsigned level);
}
