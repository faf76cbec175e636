#pragma once
// Which program image runs in a task and where it is loaded, as the loaders record
// it: a fixed pool of records, newest first per task, keyed by the task's debug id
// so that a record never names a later object at the same address.
#include "platform/types.h"

namespace Telv_task_images {

enum : unsigned { Name_size = 16, Pool = 128 };

struct Record
{
  Mword task_id;       // 0: free
  Mword base;
  char name[Name_size];   // zero-filled, not necessarily terminated
  unsigned seq;
};

// Records an image; false when the pool is full. The name is cut at len, at a NUL
// or at 16 bytes; control bytes become '.' (it goes to the operator's terminal).
bool add(Mword task_id, Mword base, char const *name, Mword len);
// The records of a task, newest first: fn(record) for each.
template<typename Fn> void for_each(Mword task_id, Fn &&fn);
Record const *pool();
void reset();

} // namespace Telv_task_images

template<typename Fn> void Telv_task_images::for_each(Mword task_id, Fn &&fn)
{
  Record const *p = pool();
  unsigned last = ~0u;
  for (;;)
    {
      // The next older record of the task (sequence numbers only grow).
      Record const *best = nullptr;
      for (unsigned i = 0; i < Pool; ++i)
        if (p[i].task_id == task_id && p[i].seq < last && (!best || p[i].seq > best->seq))
          best = &p[i];
      if (!best)
        return;
      fn(*best);
      last = best->seq;
    }
}
