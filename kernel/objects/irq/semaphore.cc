// The kernel's semaphores: the thread layer behind Down, and the factory's
// creator for kind -20.
#include "objects/irq/semaphore.h"
#include "objects/irq/irq_kinds.h"
#include "core/thread.h"
#include "core/timeout/thread_ipc_timeout.h"
#include "objects/base/factory_registry.h"
#include "objects/irq/irq_object_slab.h"
#include "objects/base/kobject_helper.h"
#include "platform/delay.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"

struct Kernel_semaphore_env
{
  using Thread = ::Thread;

  static Thread *current() { return Thread::current_thread(); }
  static unsigned prio(Thread *t) { return t->sched()->prio(); }
  static Mword state(Thread *t) { return t->state(); }
  static void state_change(Thread *t, Mword del, Mword add) { t->state_change(del, add); }
  static qb_utcb_t *utcb(Thread *t) { return t->utcb(); }
  static void activate(Thread *t) { t->activate(); }
  static Unsigned64 now_us() { return Delay::clock_us(); }

  template<typename Pred>
  static void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
  {
    // On the sleeping thread's kernel stack, where an IPC timeout finds its thread.
    Thread_ipc_timeout timeout;
    if (deadline)
      {
        kassert(!self->timeout());
        self->set_timeout(&timeout);
        timeout.set(*deadline, current_cpu());
      }
    while (keep_waiting())
      {
        self->state_del(Thread_ready);
        self->schedule();
      }
    timeout.reset();
  }

  static void receive_only(Mword obj_ref, Syscall_frame *f) { Kobject_invoke::receive_only(obj_ref, f); }
  static qb_utcb_t *scratch_utcb() { return Kobject_invoke::scratch_utcb(); }
  static void *alloc_obj() { return Irq_slab::alloc(); }
  static void free_obj(void *o) { Irq_slab::free(o); }
};

template class Semaphore_t<Kernel_semaphore_env>;
using Semaphore = Semaphore_t<Kernel_semaphore_env>;

static_assert(sizeof(Semaphore) <= Irq_slab::Elem_size, "a semaphore fits one slab element");

namespace {

Kobject_iface *create_semaphore(Memory_quota *quota, Space *, qb_msg_tag_t, qb_utcb_t *, qb_utcb_t *,
                                int *err, unsigned *words)
{
  *words = 0;
  Semaphore *s = Semaphore::create(quota);
  if (!s)
    {
      *err = QB_ENOMEM;
      return nullptr;
    }
  return static_cast<Kobject *>(s);
}

} // namespace

KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Factory_registry::register_creator(QB_PROTO_SEMAPHORE, create_semaphore);
}

Kobject_type_info const *Irq_kinds::semaphore_type() { return &Semaphore::type_info; }

bool Irq_kinds::semaphore_count(Kobject_iface *o, Smword *count)
{
  Semaphore *s = Semaphore::from_kobject(o);
  if (!s)
    return false;
  *count = s->count();
  return true;
}
