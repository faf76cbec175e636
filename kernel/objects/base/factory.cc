#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "objects/base/factory.h"
#include "debugger/tb_entry.h"
#include "core/context.h"
#include "objects/base/factory_registry.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/caps/obj_space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"
#include "qb/err.h"
#include "qb/fpage.h"
#include "qb/ipc_error.h"
#include "qb/protocols.h"

KOBJECT_DEFINE_TYPE(Factory, KOBJECT_BASE(Factory, Kobject));

namespace {

Static_object<Kmem_slab> factory_cache;
Static_object<Factory> root_factory;

using Kobject_invoke::error;
using Kobject_invoke::ipc_error;

// Interrupts on for a scope, as creation runs; the caller's state afterwards.
class Irqs_enabled
{
public:
  Irqs_enabled() : _s(Proc::cli_save()) { Proc::sti(); }
  ~Irqs_enabled()
  {
    Proc::cli();
    Proc::sti_restore(_s);
  }
  Irqs_enabled(Irqs_enabled const &) = delete;
  Irqs_enabled &operator=(Irqs_enabled const &) = delete;
private:
  Proc::Status _s;
};

} // namespace

void Factory::init_caches()
{
  if (!factory_cache.constructed())
    factory_cache.construct(sizeof(Factory), 4, "fixed size", 0x400, 0x100000);
}

Factory *Factory::root() { return root_factory.get(); }

void Factory::construct_root()
{
  Factory *f = root_factory.construct(nullptr, 0);
  Memory_quota::construct_root(f);
}

Factory::~Factory() = default;

// --- the protocol -------------------------------------------------------------------

bool Factory::receive_cap_index(qb_utcb_t const *utcb, Mword *index)
{
  Mword i = qb_buf_desc_obj(utcb->buf_desc);
  if (i >= QB_UTCB_BR_WORDS)
    return false;
  Mword ctl = utcb->br[i];
  if (!ctl || !(ctl & QB_RCV_BUF_MAP))
    return false;

  Mword next = i + 1;
  if (ctl & 0x2)                      // the register itself names the slot
    *index = ctl >> QB_CAP_SHIFT;
  else
    {
      if (next >= QB_UTCB_BR_WORDS)
        return false;
      qb_fpage_t window = qb_fpage_from_raw(utcb->br[next]);
      if (qb_fpage_type(window) != QB_FPAGE_OBJ)
        return false;
      *index = qb_fpage_index(window);
      ++next;
    }
  // The task selector word that follows must still be a buffer register.
  if ((ctl & QB_RCV_BUF_TASK_SEL) && next >= QB_UTCB_BR_WORDS)
    return false;
  return true;
}

void Factory::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [this, rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool have_reply) {
    if (qb_msg_tag_label(tag) != QB_PROTO_FACTORY)
      return error(QB_EBADPROTO);
    if (!(rights & QB_CAP_RIGHT_S))
      return error(QB_EPERM);
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EMSGTOOSHORT);
    // Without a receive phase there is nowhere to put the new capability.
    if (!have_reply)
      return Kobject_invoke::ok();

    Mword index;
    if (!receive_cap_index(in, &index))
      return ipc_error(out, QB_IPC_REMSGOVERFLOW);

    Space *caller = Space::of(::current());
    int err = QB_ENODEV;
    unsigned words = 0;
    Kobject_iface *o = nullptr;
    {
      Irqs_enabled irqs;
      Mword label = in->mr[0];
      if (Factory_creator fn = Factory_registry::creator(long(Smword(label))))
        o = fn(this, caller, tag, in, out, &err, &words);
      if (Mword type = TELV_LOG_SITE_TYPE(create_log_event))
        {
          Tb_entry *e = Telv_tbuf::new_entry(type, Mword(__builtin_return_address(0)));
          e->payload[0] = label;
          e->payload[1] = index;
          e->payload[2] = dbg_id();
          e->payload[3] = Memory_quota::current();
          e->payload[4] = o ? o->dbg_info()->dbg_id() : ~Mword(0);
          e->commit();
        }
      if (!o)
        return error(err);
      out->mr[words] = QB_RCV_ITEM_CAP_MAPPED;
      Task *task = Task::from_space(caller);
      return map_created(o, index, task, caller ? &caller->obj_space() : nullptr, out, words);
    }
  });
}

qb_msg_tag_t Factory::map_created(Kobject_iface *o, Mword index, Task *task, Obj_space *os,
                                  qb_utcb_t *utcb, unsigned reply_words)
{
  if (task)
    task->inc_ref();
  Kobject_reap_list reap;
  qb_msg_tag_t r;
  {
    Task::Existence_guard g(task);
    if (!g.valid())
      {
        delete o;
        r = ipc_error(utcb, QB_IPC_REMSGOVERFLOW);
      }
    else if (!os || !map_obj_initially(o, os, index, &reap))
      {
        delete o;
        r = error(QB_ENOMEM);
      }
    else
      r = Kobject_invoke::ok(reply_words, 1);
  }
  reap.del();
  if (task)
    task->put_ref();
  return r;
}

// --- child factories ------------------------------------------------------------------

Kobject_iface *Factory::factory_create(Memory_quota *quota, Space *, qb_msg_tag_t tag, qb_utcb_t *utcb,
                                       qb_utcb_t *, int *err, unsigned *)
{
  if (qb_msg_tag_words(tag) < 3)
    {
      *err = QB_EMSGTOOSHORT;
      return nullptr;
    }
  if (qb_msg_tag_words(tag) > 3 || qb_msg_tag_items(tag))
    {
      *err = QB_EMSGTOOLONG;
      return nullptr;
    }
  *err = QB_ENOMEM;
  Mword limit = utcb->mr[2];
  if (limit < 1 || limit > Max_limit)
    return nullptr;
  if (!quota->alloc(limit + Charge))
    return nullptr;
  void *m = factory_cache->alloc();
  if (!m)
    {
      quota->free(limit + Charge);
      return nullptr;
    }
  return static_cast<Kobject *>(new (m) Factory(quota, limit));
}

void Factory::destroy(Kobject **&reap_tail)
{
  Kobject::destroy(reap_tail);
  if (limit() == 0)
    return;
  // From now on nothing more is charged; with nothing charged no refund will
  // ever release the factory, so the empty half is done already.
  if (set_deleted())
    __atomic_fetch_or(&_reap, Mword(Reap_empty), __ATOMIC_ACQ_REL);
}

bool Factory::put()
{
  if (limit() == 0)
    return false;   // the root factory stays
  Mword old = __atomic_fetch_or(&_reap, Mword(Reap_put_done), __ATOMIC_ACQ_REL);
  return old & Reap_empty;
}

void Factory::release()
{
  Mword old = __atomic_fetch_or(&_reap, Mword(Reap_empty), __ATOMIC_ACQ_REL);
  if (old & Reap_put_done)
    delete this;
}

namespace {
// "factory=%lx [proto] new=%lx cap=[C:%lx] ram=%lx".
void print_create(String_buffer &buf, Tb_entry const &e)
{
  long proto = long(e.payload[0]);
  struct Name { long label; char const *name; };
  static Name const names[] = { { 0, "gate" }, { -1, "irq" }, { -11, "task" }, { -12, "thread" },
                                { -15, "factory" }, { -16, "vm" }, { -17, "dmaspace" },
                                { -18, "irqsender" }, { -20, "sem" } };
  buf.printf("factory=%lx ", static_cast<unsigned long>(e.payload[2]));
  char const *name = nullptr;
  for (Name const &n : names)
    if (n.label == proto)
      name = n.name;
  if (name)
    buf.printf("[%s]", name);
  else if (proto >= -20 && proto <= 0)
    buf.printf("[%s]", "(nan)");
  else
    buf.printf("[invalid proto %ld]", proto);
  buf.printf(" new=%lx cap=[C:%lx] ram=%lx", static_cast<unsigned long>(e.payload[4]),
             static_cast<unsigned long>(e.payload[1]), static_cast<unsigned long>(e.payload[3]));
}
Trace_print_formatter const create_formatter(print_create);
}

Telv_log_event Factory::create_log_event = { "Kobject create\0new", nullptr, &create_formatter };
Telv_log_event Factory::delete_log_event = { "Factory delete\0fa del", nullptr, nullptr };

void Factory::operator delete(Factory *f, std::destroying_delete_t)
{
  if (Mword type = TELV_LOG_SITE_TYPE(delete_log_event))
    Telv_tbuf::new_entry(type, Mword(__builtin_return_address(0)))->commit();
  // The root factory lives in static storage; its limit 0 keeps put from agreeing.
  kassert(!root_factory.constructed() || f != root_factory.get());
  Memory_quota *parent = f->parent();
  Mword limit = f->limit();
  f->~Factory();
  factory_cache->free(f);
  // The parent's refund releases the parent in turn when it was deleted and this
  // was the last thing charged to it.
  if (parent)
    parent->free(limit + Charge);
}

// --- start-up ------------------------------------------------------------------------

// Right after the plain root quota: from here on the root factory is the root quota.
KERNEL_INIT(INIT_PRIO_ROOT_FACTORY) { Factory::construct_root(); }
KERNEL_INIT(INIT_PRIO_SLAB_CACHES) { Factory::init_caches(); }
KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Factory_registry::register_creator(QB_PROTO_FACTORY, Factory::factory_create);
}
