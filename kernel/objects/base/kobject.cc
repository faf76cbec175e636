#include "objects/base/kobject.h"
#include "debugger/string_buffer.h"
#include "debugger/tb_entry.h"
#include "debugger/trace_formatter.h"
#include "platform/console/kout.h"
#include "platform/init_calls.h"
#include "platform/irq/tb_entry_irq.h"
#include "platform/proc.h"
#include "qb/err.h"

// Descriptors: a Kobject starts with the interface, whose only base is the root.
static Kobject_type_base const kobject_iface_bases[] = { { &kobject_root_type_info, 0 } };
Kobject_type_info const Kobject_iface::type_info = { kobject_iface_bases, 1, sizeof(Kobject_iface) };
KOBJECT_DEFINE_TYPE(Kobject, KOBJECT_BASE(Kobject, Kobject_iface));

// Destroy and delete records: object, debug id, type descriptor, quota use.
void Kobject::print_destruction(String_buffer &buf, Tb_entry const &e)
{
  buf.printf("obj=%lx [%p] (%p) ram=%lx", e.payload[1], reinterpret_cast<void *>(e.payload[2]),
             reinterpret_cast<void *>(e.payload[0]), e.payload[3]);
}

Trace_print_formatter const Kobject::destruction_formatter(Kobject::print_destruction);

Telv_log_event Kobject::destroy_log_event = { "Kobject destroy\0des", nullptr, &destruction_formatter };
Telv_log_event Kobject::delete_generic_log_event = { "Kobject delete (generic)\0del", nullptr,
                                                     &destruction_formatter };

Kobject_iface::~Kobject_iface() = default;

Kobject_iface *Kobject_iface::downgrade(Mword) { return this; }

namespace {

void log_kobject(Mword type, Kobject *o, Mword w3, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip);
  e->payload[0] = reinterpret_cast<Mword>(o);
  e->payload[1] = o->dbg_info()->dbg_id();
  e->payload[2] = w3;
  e->commit();
}

// What the trace formatters of other units ask: the debug id of the object that
// contains an address.
bool debug_id_of(void const *obj, Mword *id)
{
  Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(reinterpret_cast<Address>(obj));
  if (!e)
    return false;
  *id = e->dbg_id();
  return true;
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST) { Tb_entry_irq::debug_id_of = debug_id_of; }

Kobject::Kobject()
{
  // Registered only now that the object answers dyn_type as a Kobject.
  register_entry();
}

Kobject::~Kobject()
{
  if (Mword type = TELV_LOG_SITE_TYPE(delete_generic_log_event))
    log_kobject(type, this, 0, reinterpret_cast<Mword>(__builtin_return_address(0)));
  unregister();
}

void Kobject::initiate_deletion(Kobject **&reap_tail)
{
  Proc::Status s = Proc::cli_save();
  _existence_lock.invalidate();
  Proc::sti_restore(s);

  *reap_tail = this;
  reap_tail = &_next_to_reap;
  _next_to_reap = nullptr;
}

void Kobject::destroy(Kobject **&)
{
  if (Mword type = TELV_LOG_SITE_TYPE(destroy_log_event))
    log_kobject(type, this, reinterpret_cast<Mword>(dyn_type().type),
                reinterpret_cast<Mword>(__builtin_return_address(0)));
  _existence_lock.wait_free();
}

qb_msg_tag_t Kobject::dec_refcnt_op(qb_msg_tag_t tag, qb_utcb_t *utcb)
{
  if (utcb->mr[0] != 0)
    return qb_msg_tag(-QB_ENOSYS, 0, 0, 0);
  if (qb_msg_tag_words(tag) < 2)
    return qb_msg_tag(-QB_EINVAL, 0, 0, 0);

  Smword n = Smword(utcb->mr[1]);
  Smword c;
  {
    Mapping_lock_guard g(this);
    c = count();
    // Any holder of the control capability may call this: a negative amount would
    // keep the object alive forever, one above the count would let the next
    // removal of a counted capability destroy it under the other holders.
    if (n < 0 || n > c)
      return qb_msg_tag(-QB_EINVAL, 0, 0, 0);
    c -= n;
    set_count(c);
  }
  utcb->mr[0] = Mword(c);
  return qb_msg_tag(0, 1, 0, 0);
}

void Kobject_static_delete::warn(char const *text) { kprintf("%s\n", text); }
