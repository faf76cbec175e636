// The vCPU operations of the thread object: making a thread a vCPU (its state
// area in the task's kernel-user memory) and the set-up of an extended vCPU.
#include "core/vcpu/vcpu_state.h"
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
  Space *s = Space::of(this);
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
