// The program's capability allocator, "Cap_alloc": built before every other static
// object, from the environment record that the start-up code set; and the holders of
// counted references, which default to it.
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include <new>

namespace Tavo {
namespace Util {

namespace {

enum : long { Cap_alloc_slots = 4096 };

unsigned char counters[Cap_alloc_slots];
Qb::Dbg const printer(255, "Cap_alloc");

long take_range()
{
  Env *e = env();
  if (!e)
    return 0;
  long const base = long(e->first_free_cap);
  e->first_free_cap += Cap_alloc_slots;
  return base;
}

alignas(Counting_cap_alloc) unsigned char storage[sizeof(Counting_cap_alloc)];
Counting_cap_alloc *the_alloc;

// A program with an allocator of its own takes no range here.
[[gnu::init_priority(101)]] struct Install
{
  Install()
  {
    the_alloc = program_cap_alloc();
    if (!the_alloc)
      the_alloc = new (storage) Counting_cap_alloc(counters, take_range(), Cap_alloc_slots, &printer);
  }
} install;

} // namespace

[[gnu::weak]] Counting_cap_alloc *program_cap_alloc() { return nullptr; }

Counting_cap_alloc &cap_alloc() { return *the_alloc; }

// The holders use the program's allocator unless given another.
Counting_cap_alloc *Counted_cap::allocator() const { return _alloc ? _alloc : &cap_alloc(); }

Counted_cap::~Counted_cap()
{
  if (is_valid() && allocator()->release(_cap, QB_BASE_TASK_CAP, QB_UNMAP_SELF))
    _cap = QB_INVALID_CAP;
}

void free_unmap(Counted_cap &holder)
{
  if (holder.is_valid())
    {
      unmap_cap(QB_BASE_TASK_CAP, holder.get(), QB_UNMAP_SELF);
      holder.allocator()->free(holder.get());
    }
  holder.reset();
}

} // namespace Util
} // namespace Tavo
