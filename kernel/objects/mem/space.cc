#include "core/thread.h"
#include "objects/mem/space.h"
#include "platform/init_calls.h"

Space *Space::of(Context const *c) { return reinterpret_cast<Space *>(c->space_word()); }

namespace {
// The context switch's address-space step: tasks switch the stage-2 tables; the
// kernel's threads run in hyp mode and need none.
void switch_address_space(Context *to, Cpu_number cpu)
{
  if (Space *s = Space::of(to))
    s->mem_space().switchin_context(cpu);
}

// What binding a thread needs of its task.
Address ku_lookup(void *space, Address user, size_t len)
{
  Ku_mem const *k = static_cast<Space *>(space)->find_ku_mem(user, len);
  return k ? k->k_addr + (user - k->u_addr) : 0;
}

void space_ref(void *space, int delta)
{
  Space *s = static_cast<Space *>(space);
  if (delta > 0)
    s->inc_ref();
  else
    s->put_ref();   // the last reference deletes the task
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 3)
{
  Context::switch_address_space = switch_address_space;
  Context::forget_address_space = Mem_space::forget_cpu;
  Thread::ku_lookup = ku_lookup;
  Thread::space_ref = space_ref;
}
void (*Space::release)(Space *s) = nullptr;
