// The typed items of a message between two threads: the walk of item_transfer.h
// over the kernel's tasks and capability tables, with the mapping done with
// interrupts enabled while the target task is kept alive and locked.
#include "core/thread.h"
#include "objects/ipc/item_transfer.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/proc.h"

namespace {

using namespace Item_transfer;

class Kernel_item_ops
{
public:
  Kernel_item_ops(Thread *snd, Thread *rcv, Kobject_reap_list &reap)
  : _snd(Space::of(snd)), _rcv(Space::of(rcv)), _reap(reap) {}

  bool same_task() const { return _snd && _snd == _rcv; }

  bool local_id(Mword index, Mword fp_rights, Mword *word) const
  {
    if (!_snd)
      return false;
    Obj_space::Cap cap = _snd->obj_space().lookup(index);
    if (!cap.obj || !cap.obj->is_local(_rcv))
      return false;
    *word = cap.obj->local_id() | (fp_rights & cap.rights & 3);
    return true;
  }

  Map_result map(Mword buf_ctl, Mword task_sel, qb_fpage_t fp, qb_fpage_t window, Mword send_base,
                 bool *bad)
  {
    Space *to = target(buf_ctl, task_sel);
    if (!to || !_snd)
      {
        *bad = true;
        return {};
      }
    to->inc_ref();
    Map_result r;
    {
      // The target task stays alive by the reference and is not torn down under
      // the mapping by the existence lock.
      Task::Existence_guard g(Task::from_space(to));
      if (!g.valid())
        *bad = true;
      else
        {
          Proc::Status s = Proc::cli_save();
          Proc::sti();
          r = fpage_map(_snd, fp, to, window, send_base, _reap.tail());
          Proc::cli();
          Proc::sti_restore(s);
        }
    }
    to->put_ref();
    return r;
  }

private:
  // The receiver's own task, or the task a buffer's selector names in the
  // receiver's table with W.
  Space *target(Mword buf_ctl, Mword sel) const
  {
    if (!(buf_ctl & Buf_more))
      return _rcv;
    if ((sel & QB_CAP_INVALID_BIT) || !_rcv)
      return nullptr;
    Obj_space::Cap cap = _rcv->obj_space().lookup(sel >> QB_CAP_SHIFT);
    return (cap.rights & QB_CAP_RIGHT_W) ? Task::from_kobject(cap.obj) : nullptr;
  }

  Space *_snd;
  Space *_rcv;
  Kobject_reap_list &_reap;
};

bool transfer_items_hook(qb_msg_tag_t tag, Thread *snd, Thread *rcv, Mword rights)
{
  Kobject_reap_list reap;
  Kernel_item_ops ops(snd, rcv, reap);
  bool ok = Item_transfer::transfer(tag, snd->utcb(), rcv->utcb(), rights, ops);
  if (!reap.empty())
    {
      Proc::Status s = Proc::cli_save();
      Proc::sti();
      reap.del();
      Proc::cli();
      Proc::sti_restore(s);
    }
  return ok;
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 4) { Thread::transfer_items = transfer_items_hook; }
