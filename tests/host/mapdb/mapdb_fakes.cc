#include "mapdb_fakes.h"
#include <cstdlib>
#include <cstring>
#include "objects/mem/mapdb_mem.h"
#include "platform/kassert.h"

bool volatile kernel_running = true;

namespace Fake_mapdb {
int mapping_budget = -1, treemap_budget = -1, frames_budget = -1;
std::set<void *> live_mappings, live_treemaps, live_frames;
std::set<Switch_lock const *> held;

void reset()
{
  mapping_budget = treemap_budget = frames_budget = -1;
  held.clear();
}

namespace {
bool take(int &budget)
{
  if (budget == 0)
    return false;
  if (budget > 0)
    --budget;
  return true;
}

// Garbage, so that memory that is not initialised before use shows.
void *block(std::set<void *> &live, size_t size)
{
  void *p = std::malloc(size);
  std::memset(p, 0xa5, size);
  live.insert(p);
  return p;
}

void release(std::set<void *> &live, void *p)
{
  bool was_live = live.erase(p) == 1;
  kassert(was_live);
  std::free(p);
}
}
}

using namespace Fake_mapdb;

namespace Mapdb_mem {
void *alloc_mapping() { return take(mapping_budget) ? block(live_mappings, 12) : nullptr; }
void free_mapping(void *m) { release(live_mappings, m); }
void *alloc_treemap() { return take(treemap_budget) ? block(live_treemaps, 28) : nullptr; }
void free_treemap(void *t) { release(live_treemaps, t); }
void *alloc_frames(size_t bytes)
{
  bool whole_kib = bytes % 1024 == 0;
  kassert(whole_kib);
  return take(frames_budget) ? block(live_frames, bytes) : nullptr;
}
void free_frames(size_t, void *f) { release(live_frames, f); }
}

Switch_lock::Status Switch_lock::lock()
{
  bool taken_twice = !held.insert(this).second;
  kassert(!taken_twice);
  _word = 0x1000;
  return Locked;
}

void Switch_lock::clear()
{
  bool was_held = held.erase(this) == 1;
  kassert(was_held);
  _word = 0;
}

void Switch_lock::invalidate() { _word |= 1; }
void Switch_lock::wait_free() {}
