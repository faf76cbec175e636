#pragma once
// The IRQ object base that IRQ senders and semaphores share: a kernel object that
// can be bound to one pin of an interrupt chip (the chip side is Irq_base), whose
// hit handler the chip layer calls when the pin fires, a software trigger calls,
// and a dying IPC gate calls for its thread's deletion IRQ.
//
// Both concrete kinds come from one slab of fixed-size elements and charge the
// same fixed amount to their creator's quota, so that which kind a quota pays for
// does not matter to its limit.
#include "core/entry/syscall.h"
#include "core/ipc/sender.h"
#include "objects/base/kobject.h"
#include "platform/irq/tb_entry_irq.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip.h"
#include "platform/kmem/memory_quota.h"
#include "platform/proc.h"
#include "qb/abi.h"

class Irq : public Irq_base, public Kobject
{
public:
  static Kobject_type_info const type_info;

  // Charged per object, whatever the kind's size on this build.
  enum : Mword { Quota_charge = 152 };

  // The protocol's decoding: label -1 is the interrupt-controller protocol, of
  // which an IRQ object serves the trigger (no words, or op 2) and op 4 (unmask).
  enum : Mword { Op_trigger = 2, Op_unmask = 4 };

  Memory_quota *quota() const { return _quota; }

  // The IRQ object part of o, or null when o names no IRQ object.
  static Irq *from_kobject(Kobject_iface *o) { return kobject_cast<Irq>(o); }

  // The generic destroy, then back to the global soft chip (the chip's unbind
  // masks a hardware pin).
  void destroy(Kobject **&reap_tail) override;

  // The reply shape of every IRQ object: the send phase's handler answers a tag;
  // it replaces the caller's tag only with a receive phase, except an IPC error,
  // which always does. After a trigger or an unmask (handler answers no_reply)
  // and without a send phase the receive phase runs through rcv.
  template<typename Handler, typename Receive>
  static void invoke_shape(Mword obj_ref, Syscall_frame *f, qb_utcb_t *utcb, qb_utcb_t *scratch,
                           Handler &&handler, Receive &&rcv);

  // Label -1 as every IRQ object serves it: a message without words or op 2 hits the
  // object (a software trigger), op 4 unmasks it (the kind's own unmask); neither
  // answers.
  template<typename Unmask>
  qb_msg_tag_t irq_protocol_op(unsigned words, Mword op, Unmask &&unmask);

  static qb_msg_tag_t no_reply() { return qb_msg_tag_from_raw(QB_MSG_TAG_NO_SWITCH); }

  // The trigger paths' trace site (object, chip, pin); off until the debugger
  // switches it on. Always inlined, so that each path has its own site.
  [[gnu::always_inline]] static void trace_trigger(Irq_base *b)
  {
    if (Mword type = TELV_LOG_SITE_TYPE(irq_trigger_log_event))
      Tb_entry_irq::log(type, b, Mword(__builtin_return_address(0)));
  }
  static qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }
  static qb_msg_tag_t ipc_error(qb_utcb_t *utcb, Mword code)
  {
    utcb->error = code;
    return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
  }

protected:
  Irq(Hit_func hit, Memory_quota *q) : Irq_base(hit), _quota(q) {}
  ~Irq() override = default;

  // The calls a handler makes of the chip: the soft chip's are empty, so the
  // object's own masking helpers (Irq_base) are used as they are.
  void ack() { chip()->ack(pin()); }

  // Storage of one object from Env with the charge taken from quota; null when the
  // quota or the storage refuses (nothing is left charged).
  template<typename Env> static void *alloc_charged(Memory_quota *quota);
  // Gives the storage of a destroyed object and its charge back.
  template<typename Env> static void free_charged(void *m, Memory_quota *quota);

private:
  Memory_quota *_quota;
};

// A byte-lock hold with interrupts off, for the object's lock.
class Irq_lock_guard
{
public:
  explicit Irq_lock_guard(Irq_base *irq) : _irq(irq), _s(irq->lock()) {}
  ~Irq_lock_guard() { release(); }
  void release()
  {
    if (_irq)
      _irq->unlock(_s);
    _irq = nullptr;
  }
  Irq_lock_guard(Irq_lock_guard const &) = delete;
  Irq_lock_guard &operator=(Irq_lock_guard const &) = delete;

private:
  Irq_base *_irq;
  Proc::Status _s;
};

// Interrupts off for a scope (the object paths that are not hit handlers).
struct Irq_cli_guard
{
  Proc::Status saved = Proc::cli_save();
  ~Irq_cli_guard() { Proc::sti_restore(saved); }
};

template<typename Env>
void *Irq::alloc_charged(Memory_quota *quota)
{
  if (!quota->alloc(Quota_charge))
    return nullptr;
  void *m = Env::alloc_obj();
  if (!m)
    quota->free(Quota_charge);
  return m;
}

template<typename Env>
void Irq::free_charged(void *m, Memory_quota *quota)
{
  Env::free_obj(m);
  quota->free(Quota_charge);
}

template<typename Handler, typename Receive>
void Irq::invoke_shape(Mword obj_ref, Syscall_frame *f, qb_utcb_t *utcb, qb_utcb_t *scratch,
                       Handler &&handler, Receive &&rcv)
{
  bool send = obj_ref & QB_OP_SEND;
  bool receive = obj_ref & QB_OP_RECEIVE;
  if (send)
    {
      qb_msg_tag_t tag = qb_msg_tag_from_raw(f->tag);
      qb_msg_tag_t r = handler(tag, utcb, receive ? utcb : scratch);
      if (r.raw & QB_MSG_TAG_ERROR)
        {
          f->tag = r.raw;
          return;
        }
      if (!receive)
        return;
      if (r.raw != QB_MSG_TAG_NO_SWITCH)
        {
          f->tag = r.raw;
          return;
        }
    }
  if (receive)
    rcv();
}

template<typename Unmask>
qb_msg_tag_t Irq::irq_protocol_op(unsigned words, Mword op, Unmask &&unmask)
{
  if (words == 0 || op == Op_trigger)
    {
      Irq_cli_guard cli;
      hit();
      return no_reply();
    }
  if (op == Op_unmask)
    {
      unmask();
      return no_reply();
    }
  return error(QB_ENOSYS);
}
