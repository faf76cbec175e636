// The kernel's IPC gates: the thread layer behind the gate algorithms, the gate
// storage, the trace record and the factory's creator.
#include "objects/ipc/ipc_gate.h"
#include "core/thread.h"
#include "objects/base/factory_registry.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/rcu_sleeper.h"
#include "objects/mem/space.h"
#include "objects/ipc/thread_object.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/delay.h"
#include "platform/init_calls.h"
#include "platform/irq/irq_base.h"
#include "platform/libc/kformat.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

template class Ipc_gate_t<Kernel_gate_env>;
template class Ipc_gate_ctl_t<Kernel_gate_env>;
template class Ipc_gate_obj_t<Kernel_gate_env>;

namespace {

// Elements hold the whole object; the quota is charged the fixed amount.
enum : Mword
{
  Elem_size = sizeof(Ipc_gate_obj) > Mword(Ipc_gate_defs::Quota_charge)
                ? Mword(sizeof(Ipc_gate_obj)) : Mword(Ipc_gate_defs::Quota_charge),
};

Static_object<Kmem_slab> gate_cache;

} // namespace

// --- trace record ---------------------------------------------------------------

int Ipc_gate_defs::print_trace(Tb_entry const *e, char *buf, size_t size)
{
  return ksnprintf(buf, size, "D-gate=%lx D-thread=%lx L=%lx", e->payload[0], e->payload[1],
                   e->payload[2]);
}

namespace {
void print_invoke(String_buffer &buf, Tb_entry const &e)
{
  char text[64];
  Ipc_gate_defs::print_trace(&e, text, sizeof(text));
  buf.printf("%s", text);
}
Trace_print_formatter const invoke_formatter(print_invoke);
}

Telv_log_event Ipc_gate_defs::invoke_log_event = { "IPC Gate invoke\0gate", nullptr, &invoke_formatter };

// --- the thread layer ---------------------------------------------------------------

Thread *Kernel_gate_env::from_kobject(Kobject_iface *o)
{
  return Thread_object::from_kobject(o);
}

Obj_space::Cap Kernel_gate_env::lookup(Space *s, Mword index)
{
  if (!s)
    return Obj_space::Cap{ nullptr, 0 };
  return s->obj_space().lookup(index);
}

void Kernel_gate_env::put_ref(Thread *t)
{
  if (t->dec_ref())
    t->delete_self();
}

Space *Kernel_gate_env::space_of(Thread const *t) { return Space::of(t); }

Mword Kernel_gate_env::debug_id(Thread const *t)
{
  Kobject_iface *k = const_cast<Thread *>(t)->kobject_iface();
  return k ? k->dbg_info()->dbg_id() : 0;
}

// The IRQ a thread registered to hear of its gate's deletion (Register_del_irq).
static Irq_base *thread_deletion_irq(Thread *t) { return t->del_irq(); }

void Kernel_gate_env::trigger_deletion_irq(Thread *t)
{
  if (Irq_base *irq = thread_deletion_irq(t))
    irq->hit();
}

Unsigned64 Kernel_gate_env::now_us() { return Delay::clock_us(); }

void Kernel_gate_env::wait_grace_period() { Rcu_sleeper::wait_grace_period(); }

qb_utcb_t *Kernel_gate_env::scratch_utcb() { return Kobject_invoke::scratch_utcb(); }

void *Kernel_gate_env::alloc_obj() { return gate_cache->alloc(); }

void Kernel_gate_env::free_obj(void *o) { gate_cache->free(o); }

// --- creation ---------------------------------------------------------------------

Kobject_iface *Ipc_gate_factory::create(Memory_quota *quota, Space *caller, qb_msg_tag_t tag,
                                        qb_utcb_t *utcb, qb_utcb_t *, int *err, unsigned *reply_words)
{
  *reply_words = 0;
  return create_with<Kernel_gate_env>(quota, caller, tag, utcb, err);
}

KERNEL_INIT(INIT_PRIO_SLAB_CACHES)
{
  gate_cache.construct(Elem_size, 4, "fixed size", Slab_blocks::Min_size, Slab_blocks::Max_size);
}

KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Factory_registry::register_creator(QB_PROTO_IPC_GATE, Ipc_gate_factory::create);
  Factory_registry::register_creator(QB_PROTO_KOBJECT, Ipc_gate_factory::create);
}
