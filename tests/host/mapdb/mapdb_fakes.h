#pragma once
// Host stand-ins for the mapping database's memory (counted, with budgets that let
// an allocation fail) and for the frame locks (which record who is held, and stop
// the test when a frame is taken twice or released unheld).
#include <set>
#include "core/switch_lock.h"

namespace Fake_mapdb {
extern int mapping_budget;     // allocations still allowed; < 0: no limit
extern int treemap_budget;
extern int frames_budget;
extern std::set<void *> live_mappings, live_treemaps, live_frames;
extern std::set<Switch_lock const *> held;
void reset();
}
