#include "core/context.h"
#include "objects/space.h"
#include "platform/init_calls.h"

Space *Space::of(Context const *c) { return reinterpret_cast<Space *>(c->space_word()); }

namespace {
// The context switch's address-space step: tasks switch the stage-2 tables; the
// kernel's threads run in hyp mode and need none.
void switch_address_space(Context *to)
{
  if (Space *s = Space::of(to))
    s->mem_space().switchin_context(current_cpu());
}
}

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 3) { Context::switch_address_space = switch_address_space; }
