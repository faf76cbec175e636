// The vCPU operations of the thread object: making a thread a vCPU (its state
// area in the task's kernel-user memory) and the set-up of an extended vCPU.
#include "core/vcpu/vcpu_guest.h"
#include "core/vcpu/vcpu_state.h"
#include "core/vcpu/vcpu_upcall.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/map_util.h"
#include "objects/task/task.h"
#include "objects/ipc/thread_object.h"
#include "objects/base/kobject_helper.h"
#include "objects/mem/ku_mem.h"
#include "objects/mem/space.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/gic/gic_h.h"
#include "platform/proc.h"

using namespace Kobject_invoke;

namespace {
enum : Mword
{
  Vcpu_ctl_ext = 0x10000,
  Guest_hcr_image = 0x188,      // the guest's HCR image, kept by the kernel's own rules
  Guest_cpacr = Vcpu_state::El1_regs + 0x0c,
  Guest_hcr_value = 0x0838103f,
  Guest_cpacr_value = 0x05f55555,
  Sctlr_m = 0x1, Sctlr_c = 0x4, Sctlr_i = 0x1000, Sctlr_tre = 0x10000000,
};
}

void Thread_object::init_ext_vcpu_state(Address state, bool new_extension)
{
  using namespace Vcpu_state;
  *reinterpret_cast<Mword *>(state) = Init_word;
  if (!new_extension)
    return;
  __builtin_memset(reinterpret_cast<void *>(state + Size), 0, Ext_size - Size);
  auto word = [state](Mword off) -> Mword & { return *reinterpret_cast<Mword *>(state + off); };
  word(Host_hcr) = Hcr_forced | (hcr() & Hcr_tge);
  word(Guest_hcr_image) = Guest_hcr_value;
  word(Guest_sctlr) = (Cpu::Sctlr_template_value & ~Mword(Sctlr_m | Sctlr_c | Sctlr_tre)) | Sctlr_c | Sctlr_i;
  word(Guest_cpacr) = Guest_cpacr_value;
  word(Vmpidr) = Proc::mpidr();
  word(Vpidr) = Cpu_regs::midr();
  Gic_h::instance->init_state(reinterpret_cast<Vgic_state *>(state + Vgic));
}

qb_msg_tag_t Thread_object::op_vcpu_control(qb_msg_tag_t tag, qb_utcb_t *in)
{
  using namespace Vcpu_state;
  Mword user = in->mr[1];
  if (qb_msg_tag_words(tag) < 2 || !user)
    return error(22);
  // Once extended, always checked at the extended size: a new address for the
  // state may not shrink what the kernel reads and writes there.
  bool ext = (in->mr[0] & Vcpu_ctl_ext) || (state() & Thread_ext_vcpu_enabled);
  if (ext && !Gic_h::instance)
    return error(22);
  Space *s = static_cast<Space *>(space());   // its own task, also while in a guest
  Ku_mem const *k = s ? s->find_ku_mem(user, ext ? Mword(Ext_size) : Mword(Size)) : nullptr;
  if (!k)
    return error(22);
  if (home_cpu() != current_cpu() && (Cpu::online_mask() & (Mword(1) << home_cpu().value())))
    return error(22);

  Proc::Status st = Proc::cli_save();
  Address kernel = k->k_addr + (user - k->u_addr);
  set_vcpu_state(user, kernel);
  init_ext_vcpu_state(kernel, ext && !(state() & Thread_ext_vcpu_enabled));
  vcpu_word<Mword>(Host_tpidruro) = tpidruro();
  state_add(Thread_vcpu_enabled | (ext ? Mword(Thread_ext_vcpu_enabled) : Mword(0)));
  Proc::sti_restore(st);
  return ok(0);
}

// --- Vcpu_resume ---------------------------------------------------------------------

namespace {
enum : Mword
{
  User_task_flags = 0x80f,
  User_task_drop = 0x8,
  User_task_taken = 0x1,
};
}

int Thread_object::update_vcpu_user_task()
{
  using namespace Vcpu_state;
  Mword volatile &w = vcpu_word<Mword>(User_task);
  Mword word = w;
  Mword flags = word & User_task_flags;
  if (flags == User_task_drop)
    {
      if (Space *old = reinterpret_cast<Space *>(vcpu_user_space() & ~Mword(1)))
        old->put_ref();
      set_vcpu_user_space(0);
      return 0;
    }
  if (flags)
    return 0;
  Space *own = static_cast<Space *>(space());
  Obj_space::Cap c = own ? own->obj_space().lookup(word >> 12) : Obj_space::Cap{ nullptr, 0 };
  Task *task = c.obj ? Task::from_kobject(c.obj) : nullptr;
  if (!task)
    return 0;   // no task there: the user task stays as it was
  if (!(c.rights & QB_CAP_RIGHT_S))
    return -1;
  Space *s = static_cast<Space *>(task);
  s->inc_ref();
  if (Space *old = reinterpret_cast<Space *>(vcpu_user_space() & ~Mword(1)))
    old->put_ref();
  set_vcpu_user_space(reinterpret_cast<Mword>(s));
  w = word | User_task_taken;
  return 0;
}

void Thread_object::resume_into_guest()
{
  using namespace Vcpu_state;
  bool ext = state() & Thread_ext_vcpu_enabled;
  Trap_state *f = regs();
  Mword *frame = reinterpret_cast<Mword *>(f);
  Mword const volatile *saved = &vcpu_word<Mword>(Saved_frame);
  for (unsigned i = 0; i < Frame_words; ++i)
    frame[i] = saved[i];
  f->km_lr = 0;   // never a return address from user memory
  f->psr = guest_psr(f->psr, ext);   // never hyp or monitor mode

  state_add(Thread_vcpu_user);
  set_vcpu_user_space(vcpu_user_space() | 1);
  if (ext)
    {
      set_hcr(Vcpu_guest::Guest_hcr);
      set_guest_switch_key();
      Cpu_regs::set_hcr(hcr());
      vcpu_word<Mword>(Host_tpidruro) = tpidruro();
      set_tpidruro(vcpu_word<Mword>(Guest_tpidruro));
      Cpu_regs::set_tpidruro(tpidruro());
      vtimer_irq().flags = sanitize_vtimer(vcpu_word<Mword>(Vtimer_config));
      Vcpu_guest::load(this);
      // Waiting kernel interrupts go in now that the interface is live.
      vgic().flush_pending(Gic_h::instance, reinterpret_cast<Vgic_state *>(vcpu_state() + Vgic));
    }
  if (switch_address_space)
    switch_address_space(this, current_cpu());
}

// What the monitor wrote into the state that the kernel would load: host HCR words
// that take nothing the kernel must own, and no list register for a hardware
// interrupt.
bool Thread_object::ext_state_acceptable()
{
  using namespace Vcpu_state;
  if (!host_hcr_acceptable(vcpu_word<Mword>(Host_hcr), vcpu_word<Mword>(Host_hcr2)))
    return false;
  Vgic_state const *v = reinterpret_cast<Vgic_state const *>(vcpu_state() + Vgic);
  for (Mword lr : v->lr)
    if (lr & Gich::Lr_hw)
      return false;
  return true;
}

// The typed items of a resume: mapped from the thread's task into the vCPU's user
// task one by one, under the user task's existence lock. 0, or the IPC error of
// the first item that failed (the ones before it stay mapped).
Mword Thread_object::map_resume_items(qb_msg_tag_t tag, qb_utcb_t const *in)
{
  unsigned items = qb_msg_tag_items(tag), words = qb_msg_tag_words(tag);
  Space *own = static_cast<Space *>(space());
  Space *user = reinterpret_cast<Space *>(vcpu_user_space() & ~Mword(1));
  if (!items || !own || !user)
    return 0;
  Mword err = 0;
  Kobject_reap_list reap;
  {
    Task::Existence_guard g(Task::from_space(user));
    if (!g.valid())
      return QB_IPC_ENOT_EXISTENT;
    for (unsigned i = 0; i < items && words + 2 * i + 1 < QB_MSG_DATA_WORDS; ++i)
      {
        Map_result r = fpage_map(own, qb_fpage_from_raw(in->mr[words + 2 * i + 1]), user,
                                 qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE), in->mr[words + 2 * i], reap.tail());
        if ((err = r.error()))
          break;
      }
  }
  reap.del();
  return err;
}

// A message that waits for the vCPU: taken now, without waiting, into the state's
// IPC part, and the monitor's entry runs as an upcall with it (an error of the
// receive, but for the timeout of an empty list, is the monitor's to see in the
// tag). False: nobody was there after all, the resume goes on.
bool Thread_object::receive_pending_ipc()
{
  using namespace Vcpu_state;
  auto *part = reinterpret_cast<Syscall_frame *>(vcpu_state() + Ipc_part);
  part->tag = 0;
  part->label = 0;
  do_ipc(qb_msg_tag_from_raw(0), 0, nullptr, true, nullptr, qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO).raw, part, 0);
  if ((part->tag & QB_MSG_TAG_ERROR) && qb_utcb_error_code(utcb()) == QB_IPC_RETIMEOUT)
    {
      sync_vcpu_ipc_pending();   // the monitor's own flag, with nobody there
      return false;
    }
  Vcpu_upcall::enter_for_resume_ipc(this, regs());
  return true;
}

qb_msg_tag_t Thread_object::op_vcpu_resume(qb_msg_tag_t tag, qb_utcb_t *in)
{
  using namespace Vcpu_state;
  if (this != current() || !(state() & Thread_vcpu_enabled) || !vcpu_state())
    return error(22);
  bool ext = state() & Thread_ext_vcpu_enabled;
  if (ext && !ext_state_acceptable())
    return error(22);
  if (int e = update_vcpu_user_task())
    return error(-e);
  if (Mword e = map_resume_items(tag, in))
    return ipc_error(in, e);

  Proc::Status st = Proc::cli_save();
  // A message or an interrupt took the vCPU to its upcall meanwhile (its
  // interrupts were on): that return goes first, the resume is left undone.
  if (exc_cont_parked())
    {
      _vcpu_resumed = true;
      Proc::sti_restore(st);
      return ok(0);
    }
  uint16_t flags = vcpu_word<uint16_t>(Saved_state);
  if ((flags & F_irqs) && (vcpu_word<uint16_t>(Sticky) & Sticky_ipc_pending) && receive_pending_ipc())
    {
      _vcpu_resumed = true;
      Proc::sti_restore(st);
      return ok(0);
    }
  vcpu_word<uint16_t>(State) = flags;
  if (flags & F_user_mode)
    {
      if (!(vcpu_user_space() & ~Mword(1)))
        {
          Proc::sti_restore(st);
          return error(2);
        }
      resume_into_guest();
    }
  else
    {
      // The vCPU's kernel mode again, at its entry.
      Trap_state *f = regs();
      f->pc = vcpu_word<Mword>(Entry_ip);
      f->usp = vcpu_word<Mword>(Entry_sp);
      f->psr = upcall_psr(0, hcr() & Hcr_tge);   // user or system mode, A, I, F masked
      f->r[0] = vcpu_state_user();
    }
  _vcpu_resumed = true;
  Proc::sti_restore(st);
  return ok(0);
}
