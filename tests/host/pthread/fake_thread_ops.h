// The thread library's kernel operations on host threads: each descriptor has a
// counting semaphore, as the board's kernel semaphore per thread.
#pragma once

#include "internal.h"

#include <functional>

namespace Fake_threads {

// Makes the calling host thread the thread of this descriptor.
void become(Pt_descr_rec *d);
// Suspends and restarts seen so far (all threads).
long suspends();
long restarts();
void reset_counts();

// Runs `hook` once, in the restarting thread, when `target` is next restarted and before
// the restart is kept: it holds that thread up at a chosen point of a lock algorithm.
void on_restart(Pt_descr target, std::function<void()> hook);
// True while the thread sleeps in a suspend with no restart to take.
bool asleep(Pt_descr d);
// The restarts kept for the thread that no suspend has taken yet.
int kept_restarts(Pt_descr d);

// What ends a thread of the library (a cancellation seen while waiting): thrown by
// pt_exit_thread, so that the host thread can go on and report.
struct Exited {
  void *result;
};

}  // namespace Fake_threads
