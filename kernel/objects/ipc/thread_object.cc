#include "core/sched/ready_queue.h"
#include "core/timeout/timeslice_timeout.h"
#include "platform/delay.h"
#include "debugger/tb_entry.h"
#include "objects/base/factory_registry.h"
#include "objects/irq/irq_chip_virt.h"
#include "objects/irq/irq_object.h"
#include "objects/base/kobject_helper.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "objects/ipc/thread_object.h"
#include "objects/ipc/thread_op_checks.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/proc.h"
#include "qb/protocols.h"

extern "C" void thread_trigger_exception();

namespace {

using namespace Thread_op;


enum : Mword
{
  Thread_label = Mword(-12),
  No_words_tag = 0xfc170000,       // label -1001, no words
  Ctl_set_pager = 0x10000,
  Ctl_set_exc_handler = 0x1000000,
  Ctl_bind = 0x200000,
  Ctl_alien = 0x400000,
  Exr_cancel = 0x10000,
  Exr_trigger_exception = 0x20000,
  Prev_mode_user = 0x1000000,
  Prev_mode_guest = 0x2000000,
  Psr_thumb = 0x20,
  Psr_mode_mask = 0x1f,
  Modify_senders_batch = 50,
};

using namespace Kobject_invoke;

Ready_queue &rq() { return Sched_context::rq.current(); }


// The capability of a typed item after the untyped words: the slot's object and
// rights, or an empty Cap with *item_error when the item is no object flexpage.
Obj_space::Cap item_cap(qb_msg_tag_t tag, qb_utcb_t const *in, bool *item_error)
{
  *item_error = false;
  unsigned n = qb_msg_tag_words(tag);
  if (!qb_msg_tag_items(tag) || n + 1 >= QB_MSG_DATA_WORDS)
    {
      *item_error = true;
      return { nullptr, 0 };
    }
  qb_fpage_t fp = qb_fpage_from_raw(in->mr[n + 1]);
  if (qb_fpage_type(fp) != QB_FPAGE_OBJ)
    {
      *item_error = true;
      return { nullptr, 0 };
    }
  Space *s = Space::of(current());
  if (!s)
    return { nullptr, 0 };
  return s->obj_space().lookup(qb_fpage_index(fp));
}

} // namespace

KOBJECT_DEFINE_TYPE(Thread_object, KOBJECT_BASE(Thread_object, Kobject));

Telv_log_event Thread_object::ex_regs_log_event = { "Ex-regs\0exr", nullptr, nullptr };

void const *Thread_object::_iface_vtable = nullptr;

Thread_object::Thread_object(Memory_quota *quota) : Thread(quota, Kind::User)
{
  _iface_vtable = *reinterpret_cast<void const *const *>(static_cast<Kobject_iface *>(kobject_iface()));
}

Thread_object::~Thread_object() = default;

Thread_object *Thread_object::create_in(void *block, Memory_quota *quota)
{
  return new (block) Thread_object(quota);
}

Thread_object *Thread_object::create(Memory_quota *quota, int *err)
{
  *err = 12;
  if (!quota->alloc(Block_size))
    return nullptr;
  void *block = Kmem_alloc::allocator()->alloc(Block_size);
  if (!block)
    {
      quota->free(Block_size);
      return nullptr;
    }
  __builtin_memset(block, 0, sizeof(Thread_object));
  return create_in(block, quota);
}

void Thread_object::operator delete(Thread_object *t, std::destroying_delete_t)
{
  Memory_quota *q = t->quota();
  void *block = reinterpret_cast<void *>(t->block_base());
  t->~Thread_object();
  Kmem_alloc::allocator()->free(Block_size, block);
  if (q)
    q->free(Block_size);
}

void Thread_object::delete_self() { delete this; }

Thread_object *Thread_object::from_kobject(Kobject_iface *o) { return kobject_cast<Thread_object>(o); }

void Thread_object::destroy(Kobject **&reap_tail)
{
  Kobject::destroy(reap_tail);
  if (state() & Thread_dead)
    {
      // A thread that died freed its slots itself; one that never ran has not.
      if (irq_slots_free)
        irq_slots_free(this);
      release_task();
    }
  else
    kassert(kill());
  kassert(magic_ok());
}

// --- invoke ------------------------------------------------------------------

void Thread_object::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Mword op = obj_ref & 0xf;
  qb_msg_tag_t tag = qb_msg_tag_from_raw(f->tag);
  // IPC to the thread is the common case; the thread protocol comes with label -12
  // and no reply bit.
  bool thread_op_form = qb_msg_tag_label(tag) == int(Thread_label)
                        && (op == 0 || (op & (QB_OP_SEND | QB_OP_REPLY)) == QB_OP_SEND);
  if (__builtin_expect(thread_op_form, 0))
    {
      bool have_reply = op & QB_OP_RECEIVE;
      qb_msg_tag_t r = thread_op(rights, tag, utcb, have_reply ? utcb : scratch_utcb());
      if (__builtin_expect(_vcpu_resumed, 0))
        {
          _vcpu_resumed = false;
          return;
        }
      if (have_reply || r.raw == No_words_tag || (r.raw & QB_MSG_TAG_ERROR))
        f->tag = r.raw;
      return;
    }
  // Neither a send nor a receive phase (the open-wait or reply bit alone): nothing
  // to do, and the IPC path must not be entered without a phase.
  if (!(op & (QB_OP_SEND | QB_OP_RECEIVE)))
    {
      utcb->error = QB_IPC_ENOT_EXISTENT;
      f->tag = QB_MSG_TAG_ERROR;
      return;
    }
  Thread *self = current_thread();
  bool rcv = op & QB_OP_RECEIVE;
  Sender *closed = rcv && !(op & QB_OP_OPEN_WAIT) ? static_cast<Sender *>(this) : nullptr;
  Thread *partner = (op & QB_OP_SEND) ? this : nullptr;
  self->do_ipc(tag, f->label, partner, rcv, closed, f->timeout, f, rights);
}

qb_msg_tag_t Thread_object::thread_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  if (!qb_msg_tag_words(tag))
    return qb_msg_tag_from_raw(No_words_tag);
  if (int e = Thread_op::precheck(in->mr[0], qb_msg_tag_words(tag), rights))
    return error(-e);
  switch (in->mr[0] & 0xffff)
    {
    case Control:
      return op_control(rights, tag, in, out);
    case Ex_regs:
      return op_ex_regs(rights, tag, in, out);
    case Switch:
      return op_switch(out);
    case Consumed_time:
      {
        Unsigned64 t = consumed_time();
        out->mr[0] = Mword(t);
        out->mr[1] = Mword(t >> 32);
        return ok(2);
      }
    case Register_del_irq:
    case Register_virq_notify_irq:
      return op_irq_slot(rights, tag, in);
    case Modify_senders:
      return op_modify_senders(rights, tag, in);
    case Set_tpidruro:
      return op_set_tpidruro(rights, tag, in);
    case Vcpu_control:
      return op_vcpu_control(tag, in);
    case Vcpu_resume:
      return op_vcpu_resume(tag, in);
    default:
      return error(38);
    }
}

qb_msg_tag_t Thread_object::op_control(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  if (!(rights & QB_CAP_RIGHT_S))
    return error(1);
  if (qb_msg_tag_words(tag) < 6)
    return error(22);
  Mword flags = in->mr[0];
  Mword pager = (flags & Ctl_set_pager) ? in->mr[1] >> 12 : Invalid_cap;
  Mword exc = (flags & Ctl_set_exc_handler) ? in->mr[2] >> 12 : Invalid_cap;
  Mword old_pager = Thread::pager(), old_exc = exc_handler();

  if (flags & Ctl_bind)
    {
      bool item_error;
      Obj_space::Cap c = item_cap(tag, in, &item_error);
      if (item_error)
        return ipc_error(in, QB_IPC_SEMSGOVERFLOW);
      Task *task = Task::from_kobject(c.obj);
      if (!task)
        return error(22);
      if (!(c.rights & QB_CAP_RIGHT_S))
        return error(1);
      if (!(task->caps() & Space::Caps_ku_mem))
        return error(22);
      if (!bind(static_cast<Space *>(task), in->mr[5]))
        return error(22);
    }

  control(pager, exc);
  if (flags & Ctl_alien)
    {
      if (in->mr[4] & Ctl_alien)
        state_change(Thread_dealien, Thread_alien);
      else
        state_del(Thread_alien);
    }
  out->mr[1] = old_pager << 12;
  out->mr[2] = old_exc << 12;
  return ok(3);
}

bool Thread_object::set_exec_mode(Mword flags)
{
  if (!ex_regs_mode_ok(flags))
    return false;
  Mword mode = (flags >> Exr_mode_shift) & Exr_mode_mask;
  if (mode && (state() & Thread_ext_vcpu_enabled))
    return false;
  // Guest kernel mode runs at PL1 with the banked and EL1 registers the switch
  // does not carry for threads: such threads of different tasks would share them,
  // and one could arm the virtual timer. Refused.
  if (mode == 2)
    return false;
  Trap_state *f = regs();
  if (mode == 1)
    {
      set_hcr(hcr() | Hcr_tge);
      if (this == current())
        Cpu_regs::set_hcr(hcr());
      f->psr = (f->psr & ~Mword(Psr_mode_mask)) | 0x10;
    }
  else if (mode == 2)
    {
      set_hcr(hcr() & ~Mword(Hcr_tge));
      if (this == current())
        Cpu_regs::set_hcr(hcr());
      f->psr = (f->psr & ~Mword(Psr_mode_mask)) | 0x1f;
    }
  return true;
}

bool Thread_object::ex_regs(Mword ip, Mword sp, Mword *prev_ip, Mword *prev_sp, Mword *prev_flags,
                            Mword flags)
{
  Proc::Status s = Proc::cli_save();
  // A kill is pending or the thread died after it ran: its redirection to the
  // self-kill stands (a trigger after it would send the thread back to user mode for
  // good), and while it runs its exit the frame's words are that code's stack, so
  // they are neither changed nor reported.
  if ((state() & Thread_suspended) || has_died())
    {
      if (prev_ip)
        *prev_ip = 0;
      if (prev_sp)
        *prev_sp = 0;
      if (prev_flags)
        *prev_flags = Prev_mode_user;
      Proc::sti_restore(s);
      return true;
    }
  Trap_state *f = regs();
  Mword pip = exc_cont_parked() ? exc_ip() : f->pc;
  Mword ppsr = exc_cont_parked() ? exc_psr() : f->psr;
  if (ppsr & Psr_thumb)
    pip |= 1;
  if (prev_ip)
    *prev_ip = pip;
  if (prev_sp)
    *prev_sp = f->usp;
  if (prev_flags)
    *prev_flags = (hcr() & Hcr_tge) ? Prev_mode_user : Prev_mode_guest;

  if (Mword type = TELV_LOG_SITE_TYPE(ex_regs_log_event))
    {
      Tb_entry *e = Telv_tbuf::new_entry(type, Mword(__builtin_return_address(0)));
      e->payload[0] = dbg_id();
      e->payload[1] = ip;
      e->payload[2] = sp;
      e->payload[3] = flags;
      e->commit();
    }
  if (!(flags & Exr_cancel) && (state() & Thread_in_exception))
    {
      Proc::sti_restore(s);
      return true;
    }
  if (!set_exec_mode(flags))
    {
      Proc::sti_restore(s);
      return false;
    }

  bool wake = false;
  if (state() & Thread_dead)
    {
      // Only a thread that never ran starts here (one that died returned above).
      _started = true;
      state_del(Thread_dead);
      wake = true;
    }
  else if (flags & Exr_cancel)
    {
      state_add(Thread_cancel);
      wake = true;
    }

  if ((flags & Exr_trigger_exception) && !(state() & Thread_dead))
    {
      if (!exc_cont_parked())
        set_exc_cont(f->pc, f->psr);
      f->pc = reinterpret_cast<Mword>(thread_trigger_exception);
      f->psr = (exc_psr() & ~Mword(0x3f)) | 0xda;
    }
  if (ip != ~Mword(0))
    {
      Mword addr = ip & ~Mword(1);
      Mword thumb = (ip & 1) ? Mword(Psr_thumb) : Mword(0);
      if (exc_cont_parked())
        set_exc_cont(addr, (exc_psr() & ~Mword(Psr_thumb)) | thumb);
      else
        {
          f->pc = addr;
          f->psr = (f->psr & ~Mword(Psr_thumb)) | thumb;
        }
    }
  if (sp != ~Mword(0))
    f->usp = sp;

  // The thread runs (again): ready, queued and possibly preempting the caller.
  if (wake && this != current())
    {
      if (home_cpu().is_nil())
        set_home_cpu(current_cpu());
      activate();
    }
  Proc::sti_restore(s);
  return true;
}

qb_msg_tag_t Thread_object::op_ex_regs(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  if (!(rights & QB_CAP_RIGHT_S))
    return error(1);
  if (qb_msg_tag_words(tag) != 3)
    return error(22);
  Mword flags = in->mr[0], ip = in->mr[1], sp = in->mr[2];
  // A thread bound to no task has no address space and no UTCB of its own: it is
  // not started (it would run in whatever tables the CPU holds).
  if ((state() & Thread_dead) && !_started && !space())
    return error(22);
  Mword pip, psp, pflags;
  if (!ex_regs(ip, sp, &pip, &psp, &pflags, flags & ~Mword(0xffff)))
    return error(22);
  out->mr[0] = pflags;
  out->mr[1] = pip;
  out->mr[2] = psp;
  return ok(3);
}

qb_msg_tag_t Thread_object::op_switch(qb_utcb_t *out)
{
  Thread *self = current_thread();
  if (self == this || home_cpu() != current_cpu())
    return ok(0);
  out->mr[0] = 0;
  out->mr[1] = 0;
  if (state() & Thread_ready_mask)
    {
      Switch_result r = self->switch_to_context(this, Not_helping);
      if (r == Switch_resched && !rq().schedule_in_progress())
        self->schedule();
      return ok(2);
    }
  // Not ready: the caller gives up the rest of its slice, and learns how much it was.
  Timeslice_timeout &ts = Timeslice_timeout::cpu(current_cpu());
  Unsigned64 now = Delay::clock_us();
  Unsigned64 left = ts.is_set() && ts.wakeup() > now ? ts.wakeup() - now : 0;
  out->mr[0] = Mword(left);
  out->mr[1] = Mword(left >> 32);
  self->schedule();
  return ok(2);
}

qb_msg_tag_t Thread_object::op_modify_senders(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
{
  if (!(rights & QB_CAP_RIGHT_S))
    return error(1);
  if (home_cpu() != current_cpu())
    return error(22);
  if (_modify_senders_running)
    return error(16);
  unsigned words = qb_msg_tag_words(tag);
  if (words <= 4)
    return ok(0);
  int n = int((words - 1) / Sender::Label_record_words);
  inc_ref();
  _modify_senders_running = true;
  Prio_list *l = sender_list();
  l->set_cursor(l->first());
  unsigned done = 0;
  while (Prio_list_elem *e = l->cursor())
    {
      l->set_cursor(Prio_list::next_in_order(e));
      Sender::from(e)->modify_label(&in->mr[1], n);
      if (++done % Modify_senders_batch == 0)
        {
          Proc::sti();
          Proc::cli();
        }
    }
  _modify_senders_running = false;
  if (dec_ref())
    delete_self();
  return ok(0);
}

qb_msg_tag_t Thread_object::op_set_tpidruro(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
{
  if (!(rights & QB_CAP_RIGHT_S))
    return error(1);
  if (qb_msg_tag_words(tag) < 2)
    return error(22);
  set_tpidruro(in->mr[1]);
  if (this == current())
    Cpu_regs::set_tpidruro(in->mr[1]);
  return ok(0);
}

// The deletion and vGIC-notification slots each take one IRQ object, for good:
// only the thread's death empties them.
qb_msg_tag_t Thread_object::op_irq_slot(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
{
  bool item_error;
  Obj_space::Cap c = item_cap(tag, in, &item_error);
  if (item_error)
    return ipc_error(in, QB_IPC_SEMSGOVERFLOW);
  Irq *irq = Irq::from_kobject(c.obj);
  if (!irq)
    return error(22);
  if (!(c.rights & QB_CAP_RIGHT_W))
    return error(1);
  (void)rights;
  Irq_chip_virt::Slot which = (in->mr[0] & 0xffff) == Register_del_irq ? Irq_chip_virt::Slot::Deletion
                                                                       : Irq_chip_virt::Slot::Virq_notify;
  if (!Irq_chip_virt::alloc(Irq_chip_virt::thread_slot(this, which), irq))
    return error(16);
  return ok(0);
}

// --- The factory's creator -----------------------------------------------------

namespace {

Kobject_iface *create_thread(Memory_quota *quota, Space *, qb_msg_tag_t, qb_utcb_t *, qb_utcb_t *,
                             int *err, unsigned *words)
{
  *words = 0;
  Thread_object *t = Thread_object::create(quota, err);
  return t ? static_cast<Kobject *>(t) : nullptr;
}

} // namespace

KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Factory_registry::register_creator(-12, create_thread);
}
