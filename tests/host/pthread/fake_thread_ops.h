// The thread library's kernel operations on host threads: each descriptor has a
// counting semaphore, as the board's kernel semaphore per thread.
#pragma once

#include "internal.h"

namespace Fake_threads {

// Makes the calling host thread the thread of this descriptor.
void become(Pt_descr_rec *d);
// Suspends and restarts seen so far (all threads).
long suspends();
long restarts();
void reset_counts();

}  // namespace Fake_threads
