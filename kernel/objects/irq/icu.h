#pragma once
// The interrupt-controller protocol (label -1) and the kernel object that serves it
// for the hardware interrupt controller, with platform control (label 0).
//
// Three kernel objects speak the protocol: this one, whose numbers are the global
// interrupt numbers of the interrupt manager, and the kernel log and the scheduler
// object, which each offer one software pin, pin 0. The checks and operations are
// written once here, against Env, so that they run on the host:
//   Icu_irq_cap lookup_irq(Mword index)   the caller's capability at index when it
//                                         names an IRQ object (irq null otherwise)
//   Irq_mgr *mgr()                        the interrupt manager (null before it exists)
//   bool kernel_pin(Mword number)         the kernel itself uses the interrupt
//   [[noreturn]] void reboot()
//
// Where the protocol would let any caller reach an interrupt it does not own, the
// kernel refuses: the kernel's own interrupts (tick, IPIs, its UART input) cannot be
// bound, unbound, masked or re-moded by a user; Unbind, Mask, Unmask and Set_mode
// must carry a capability (with W) to the IRQ object bound at the number; and a Bind
// takes the new pin before it leaves the old one, so a refused Bind keeps the
// interrupt that worked.
#include "objects/base/kobject.h"
#include "objects/base/kobject_helper.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_mgr.h"
#include "platform/proc.h"
#include "qb/abi.h"

// The IRQ object a capability names, with the capability's rights.
struct Icu_irq_cap
{
  Irq_base *irq;
  Mword rights;
};

namespace Icu_proto {

enum Op : Mword
{
  Op_bind = 0, Op_unbind = 1, Op_info = 2, Op_msi_info = 3, Op_unmask = 4, Op_mask = 5,
  Op_set_mode = 6,
};

enum : Mword
{
  Msi_feature = 0x80000000,   // Info word 0: the manager has message-signalled interrupts
  Min_msi_info_words = 4,
};

using Kobject_invoke::error;
using Kobject_invoke::ipc_error;
using Kobject_invoke::no_reply;
using Kobject_invoke::ok;

inline bool too_long(qb_msg_tag_t tag)
{ return qb_msg_tag_words(tag) + 2 * qb_msg_tag_items(tag) > QB_MSG_DATA_WORDS; }

// The outcome of the capability-item checks: the IRQ object, or the reply that
// refuses the request.
struct Item
{
  bool ok;
  qb_msg_tag_t fail;
  Icu_irq_cap cap;
};

// The checks every request that names an IRQ object shares: at least min_words
// untyped words and one typed item, all within the message; the item a non-empty
// object flexpage naming an IRQ object of the caller. with_w: the capability must
// carry W. A typed item that is no capability fails the IPC with error 8, written to
// the caller's own UTCB (in), so that a send-only caller sees it too.
template<typename Env>
Item irq_item(qb_msg_tag_t tag, qb_utcb_t *in, unsigned min_words, bool with_w)
{
  unsigned words = qb_msg_tag_words(tag);
  if (words < min_words || qb_msg_tag_items(tag) == 0 || too_long(tag))
    return { false, error(QB_EMSGTOOSHORT), {} };
  if (in->mr[words] == 0)
    return { false, error(QB_EINVAL), {} };
  qb_fpage_t fp = qb_fpage_from_raw(in->mr[words + 1]);
  if (qb_fpage_type(fp) != QB_FPAGE_OBJ)
    return { false, ipc_error(in, QB_IPC_SEMSGOVERFLOW), {} };
  Mword index = qb_fpage_index(fp);
  if (index >= QB_CAP_INDEX_LIMIT)
    return { false, error(QB_EINVAL), {} };
  Icu_irq_cap c = Env::lookup_irq(index);
  if (!c.irq)
    return { false, error(QB_EINVAL), {} };
  if (with_w && !(c.rights & QB_CAP_RIGHT_W))
    return { false, error(QB_EPERM), {} };
  return { true, {}, c };
}

// The answers that do not depend on the object: Info with count interrupts, and
// Msi_info on a manager without message-signalled interrupts.
inline qb_msg_tag_t info(qb_msg_tag_t tag, qb_utcb_t *out, Mword features, Mword count, Mword msis)
{
  if (too_long(tag))
    return error(QB_EMSGTOOSHORT);
  out->mr[0] = features;
  out->mr[1] = count;
  out->mr[2] = msis;
  return ok(3);
}

inline bool msi_info_fits(qb_msg_tag_t tag)
{ return qb_msg_tag_words(tag) >= Min_msi_info_words && !too_long(tag); }

// Mask or unmask irq. The enabled flag changes by compare-and-swap, so of several
// callers only the one that changed it reaches the chip, which wants interrupts off.
inline void set_enabled(Irq_base *irq, bool on)
{
  Proc::Status s = Proc::cli_save();
  if (on)
    irq->unmask();
  else
    irq->mask();
  Proc::sti_restore(s);
}

// After a mode change: the object chooses its handler for the pin's trigger, if it
// is still bound where the change was made.
inline void follow_mode(Irq_base *irq, Irq_chip *chip, Mword pin)
{
  Proc::Status s = irq->lock();
  if (irq->chip() == chip && irq->pin() == pin)
    irq->switch_mode(chip->is_edge_triggered(pin));
  irq->unlock(s);
}

// Leaves the chip irq was bound to before it moved to {chip, pin}: the old chip's
// unbind works on the binding the object records, so the object names the old one
// for that call and the new one again afterwards. The caller holds irq's lock.
inline void leave_old_chip(Irq_base *irq, Irq_chip *old_chip, Mword old_pin, Irq_chip *chip, Mword pin)
{
  if (old_chip == Irq_chip_soft::sw_chip())
    return;
  irq->set_binding(old_chip, old_pin);
  old_chip->unbind(irq);
  irq->set_binding(chip, pin);
}

// --- one software pin (kernel log, scheduler) --------------------------------------

template<typename Env>
struct Soft_pin
{
  static qb_msg_tag_t op(Irq_chip_soft_embedded &chip, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EMSGTOOSHORT);
    switch (in->mr[0])
      {
      case Op_bind: return bind(chip, tag, in);
      case Op_unbind: return unbind(chip, tag, in);
      case Op_info: return info(tag, out, 0, 1, 0);
      case Op_msi_info:
        return msi_info_fits(tag) ? error(QB_ENOSYS) : error(QB_EMSGTOOSHORT);
      case Op_unmask:
      case Op_mask:
        enable(chip, tag, in, in->mr[0] == Op_unmask);
        return no_reply();
      case Op_set_mode: return set_mode(chip, tag, in);
      default: return error(QB_ENOSYS);
      }
  }

  static qb_msg_tag_t bind(Irq_chip_soft_embedded &chip, qb_msg_tag_t tag, qb_utcb_t *in)
  {
    Item it = irq_item<Env>(tag, in, 2, true);
    if (!it.ok)
      return it.fail;
    Irq_base *irq = it.cap.irq;
    // Refused before the object is touched: it keeps its present binding.
    if (in->mr[1] != 0)
      return error(QB_EINVAL);
    if (chip.bound() == irq)
      return ok();

    Proc::Status s = irq->lock();
    // The pin first: only once it is this object's does the object leave its old chip.
    if (!chip.enter(irq))
      {
        irq->unlock(s);
        return error(QB_EINVAL);
      }
    Irq_chip *old_chip = irq->chip();
    Mword old_pin = irq->pin();
    irq->set_binding(&chip, 0);
    leave_old_chip(irq, old_chip, old_pin, &chip, 0);
    irq->switch_mode(chip.is_edge_triggered(0));
    if (irq->enabled())
      chip.unmask(0);
    else
      chip.mask(0);
    irq->unlock(s);
    return ok();
  }

  static qb_msg_tag_t unbind(Irq_chip_soft_embedded &chip, qb_msg_tag_t tag, qb_utcb_t *in)
  {
    Item it = irq_item<Env>(tag, in, 2, true);
    if (!it.ok)
      return it.fail;
    Irq_base *bound = chip.bound();
    if (in->mr[1] != 0 || !bound)
      return ok();
    // Only the holder of the bound object's capability may detach it.
    if (bound != it.cap.irq)
      return error(QB_EINVAL);
    Proc::Status s = bound->lock();
    chip.unbind(bound);
    bound->unlock(s);
    return ok();
  }

  static void enable(Irq_chip_soft_embedded &chip, qb_msg_tag_t tag, qb_utcb_t *in, bool on)
  {
    // No reply either way: a refused request changes nothing.
    Item it = irq_item<Env>(tag, in, 2, true);
    if (it.ok && in->mr[1] == 0 && chip.bound() == it.cap.irq)
      set_enabled(it.cap.irq, on);
  }

  static qb_msg_tag_t set_mode(Irq_chip_soft_embedded &chip, qb_msg_tag_t tag, qb_utcb_t *in)
  {
    if (qb_msg_tag_words(tag) < 3 || too_long(tag))
      return error(QB_EMSGTOOSHORT);
    Item it = irq_item<Env>(tag, in, 3, true);
    if (!it.ok)
      return it.fail;
    if (in->mr[1] != 0 || chip.bound() != it.cap.irq)
      return error(QB_EINVAL);
    int r = chip.set_mode(0, in->mr[2]);
    follow_mode(it.cap.irq, &chip, 0);
    return qb_msg_tag(r, 0, 0, 0);
  }
};

// --- the hardware interrupt controller ------------------------------------------------

template<typename Env>
struct Hw_pins
{
  static qb_msg_tag_t op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EMSGTOOSHORT);
    switch (in->mr[0])
      {
      case Op_bind: return bind(tag, in);
      case Op_unbind: return unbind(tag, in);
      case Op_info:
        {
          Irq_mgr *m = Env::mgr();
          Mword msis = m ? m->nr_msis() : 0;
          return info(tag, out, msis ? Mword(Msi_feature) : 0, m ? m->nr_irqs() : 0, msis);
        }
      case Op_msi_info: return msi_info(tag, in, out);
      case Op_unmask:
      case Op_mask:
        enable(tag, in, in->mr[0] == Op_unmask);
        return no_reply();
      case Op_set_mode: return set_mode(tag, in);
      default: return error(QB_ENOSYS);
      }
  }

  // The chip and pin of a number; chip null when there is none or the pin lies
  // outside the chip.
  static Irq_mgr::Chip_pin chip_pin(Mword number)
  {
    Irq_mgr *m = Env::mgr();
    if (!m)
      return { nullptr, 0 };
    Irq_mgr::Chip_pin cp = m->chip(number);
    if (cp.chip && cp.pin >= cp.chip->nr_pins())
      cp.chip = nullptr;
    return cp;
  }

  // irq_item's checks for a request on the pin number in word 1, which must not be
  // one the kernel keeps.
  static Item pin_item(qb_msg_tag_t tag, qb_utcb_t *in, unsigned min_words)
  {
    Item it = irq_item<Env>(tag, in, min_words, true);
    if (it.ok && Env::kernel_pin(in->mr[1]))
      return Item{ false, error(QB_EPERM), it.cap };
    return it;
  }

  static qb_msg_tag_t bind(qb_msg_tag_t tag, qb_utcb_t *in)
  {
    Item it = pin_item(tag, in, 2);
    if (!it.ok)
      return it.fail;
    Irq_mgr::Chip_pin cp = chip_pin(in->mr[1]);
    if (!cp.chip)
      return error(QB_EINVAL);
    Irq_base *irq = it.cap.irq;
    Irq_base *there = cp.chip->irq(cp.pin);
    if (there == irq)
      return ok();
    if (there)
      return error(QB_EINVAL);

    Proc::Status s = irq->lock();
    Irq_chip *old_chip = irq->chip();
    Mword old_pin = irq->pin();
    // alloc touches the object only when it succeeds: a refusal (a reserved pin, or
    // another object that got there first) leaves the old binding working.
    if (!cp.chip->alloc(irq, cp.pin, true))
      {
        irq->unlock(s);
        return error(QB_EINVAL);
      }
    leave_old_chip(irq, old_chip, old_pin, cp.chip, cp.pin);
    int cpu = cp.chip->target_cpu(cp.pin);
    if (cpu != -1)
      cp.chip->set_cpu(cp.pin, unsigned(cpu));
    irq->unlock(s);
    return ok();
  }

  // The object bound at number when the caller named it with W; null otherwise
  // (refused with *fail when fail is given).
  static Irq_base *named_bound(qb_msg_tag_t tag, qb_utcb_t *in, unsigned min_words,
                               Irq_mgr::Chip_pin *cp, qb_msg_tag_t *fail)
  {
    Item it = pin_item(tag, in, min_words);
    if (!it.ok)
      {
        *fail = it.fail;
        return nullptr;
      }
    *cp = chip_pin(in->mr[1]);
    if (!cp->chip || cp->chip->irq(cp->pin) != it.cap.irq)
      {
        *fail = error(QB_EINVAL);
        return nullptr;
      }
    return it.cap.irq;
  }

  static qb_msg_tag_t unbind(qb_msg_tag_t tag, qb_utcb_t *in)
  {
    Item it = pin_item(tag, in, 2);
    if (!it.ok)
      return it.fail;
    Irq_mgr::Chip_pin cp = chip_pin(in->mr[1]);
    Irq_base *there = cp.chip ? cp.chip->irq(cp.pin) : nullptr;
    if (!there)
      return ok();
    if (there != it.cap.irq)
      return error(QB_EINVAL);
    Proc::Status s = there->lock();
    if (there->chip() == cp.chip)
      cp.chip->unbind(there);
    there->unlock(s);
    return ok();
  }

  static void enable(qb_msg_tag_t tag, qb_utcb_t *in, bool on)
  {
    Irq_mgr::Chip_pin cp;
    qb_msg_tag_t fail = Icu_proto::error(QB_EINVAL);
    if (Irq_base *irq = named_bound(tag, in, 2, &cp, &fail))
      set_enabled(irq, on);
  }

  static qb_msg_tag_t set_mode(qb_msg_tag_t tag, qb_utcb_t *in)
  {
    if (qb_msg_tag_words(tag) < 3 || too_long(tag))
      return error(QB_EMSGTOOSHORT);
    Irq_mgr::Chip_pin cp;
    qb_msg_tag_t fail = Icu_proto::error(QB_EINVAL);
    Irq_base *irq = named_bound(tag, in, 3, &cp, &fail);
    if (!irq)
      return fail;
    Proc::Status s = Proc::cli_save();
    int r = cp.chip->set_mode(cp.pin, in->mr[2]);
    Proc::sti_restore(s);
    follow_mode(irq, cp.chip, cp.pin);
    return qb_msg_tag(r, 0, 0, 0);
  }

  static qb_msg_tag_t msi_info(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (!msi_info_fits(tag))
      return error(QB_EMSGTOOSHORT);
    Irq_mgr *m = Env::mgr();
    if (!m)
      return error(QB_ENOSYS);
    Irq_mgr::Msi_info mi = {};
    int r = m->msg(in->mr[1], Unsigned64(in->mr[2]) | (Unsigned64(in->mr[3]) << 32), &mi);
    if (r < 0)
      return qb_msg_tag(r, 0, 0, 0);
    out->mr[0] = Mword(mi.addr);
    out->mr[1] = Mword(mi.addr >> 32);
    out->mr[2] = mi.data;
    out->mr[3] = 0;
    return qb_msg_tag(r, 4, 0, 0);
  }
};

// --- platform control -----------------------------------------------------------------

template<typename Env>
struct Platform_ctl
{
  enum : Mword { Op_suspend = 0, Op_shutdown = 1, Op_nop = 2, Shutdown_reboot = 1 };

  static qb_msg_tag_t op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
  {
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EMSGTOOSHORT);
    switch (in->mr[0])
      {
      case Op_suspend:
        return error(QB_EBUSY);
      case Op_shutdown:
        if (qb_msg_tag_words(tag) != 2)
          return error(QB_EINVAL);
        if (in->mr[1] != Shutdown_reboot)
          return error(QB_ENOSYS);
        // Resetting the board ends every program: not for a read-only holder.
        if (!(rights & QB_CAP_RIGHT_W))
          return error(QB_EPERM);
        Env::reboot();
      case Op_nop:
        return ok();
      default:
        return error(QB_ENOSYS);
      }
  }
};

} // namespace Icu_proto

// What the kernel's objects resolve capabilities and interrupts with.
struct Kernel_icu_env
{
  // Installed at boot by the interrupt-controller object's unit: the caller's
  // capability table and the IRQ object type. Through it the other users of the
  // protocol (kernel log, scheduler) need not link either themselves; until it is
  // installed no capability names an IRQ object.
  static inline Icu_irq_cap (*caller_irq)(Mword index) = nullptr;

  static Icu_irq_cap lookup_irq(Mword index)
  { return caller_irq ? caller_irq(index) : Icu_irq_cap{ nullptr, 0 }; }
  static Irq_mgr *mgr() { return Irq_mgr::mgr; }
  static bool kernel_pin(Mword number);
  [[noreturn]] static void reboot();
};

// The interrupt-controller object; Pfc adds platform control. The one object is
// static and entered as initial kernel object 1.
class Icu : public Kobject
{
public:
  static Kobject_type_info const type_info;

  Icu();

  qb_msg_tag_t icu_op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  { return Icu_proto::Hw_pins<Kernel_icu_env>::op(tag, in, out); }
};

class Pfc : public Icu
{
  KOBJECT_TYPE
  KOBJECT_STATIC_DELETE("WARNING: tried to delete kernel ICU object.\n"
                        "         The system is now useless")

public:
  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  qb_msg_tag_t handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);

  // The shutdown path: clears kernel_running, runs the hook, "\nShutting down...",
  // halts (or resets when the hook asked for it).
  [[noreturn]] static void shutdown(int code);
  static void set_shutdown_hook(void (*hook)());
  // The default hook: waits for a key and resets the board.
  [[noreturn]] static void reboot_prompt();

  static Pfc *kernel_icu();
};
