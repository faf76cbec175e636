#pragma once
// The vCPU state area a vCPU thread shares with the kernel, and the rules for the
// words the kernel takes back from it. The thread's user code may write every
// word at any time, so nothing read from here is trusted: each value the kernel
// uses is masked or checked first.
#include "platform/gic/vgic_state.h"
#include "platform/types.h"

namespace Vcpu_state {

enum : Mword
{
  Size = 0xc8,            // a plain vCPU
  Ext_size = 0x400,       // an extended vCPU: always checked at this size

  Saved_frame = 0x20,     // 20 words: pfa, err, r0-r12, sp, lr, kernel lr, pc, psr
  Saved_err = 0x24,
  Saved_r0 = 0x28,
  Saved_klr = 0x64,       // never used as a return address
  Saved_pc = 0x68,
  Saved_psr = 0x6c,
  Guest_tpidruro = 0x70,
  Ipc_part = 0x78,
  State = 0xac,           // 16 bits
  Saved_state = 0xae,     // 16 bits
  Sticky = 0xb0,          // 16 bits
  User_task = 0xb4,
  Entry_sp = 0xb8,
  Entry_ip = 0xbc,
  Upcall_sp = 0xc0,
  Host_tpidruro = 0xc4,
  Host_hcr = 0x180,
  Host_hcr2 = 0x184,
  Guest_sctlr = 0x1a4,
  Guest_fcseidr = 0x1ac,
  Guest_cntv_ctl = 0x1b0,
  Vmpidr = 0x1c0,
  Vpidr = 0x1c4,
  Vgic = 0x1d0,
  Vtimer_config = Vgic + 0x48,
  El1_regs = 0x230,
};

static_assert(Vtimer_config == 0x218);
static_assert(Vgic + sizeof(Vgic_state) <= El1_regs);

// Bits of the state halfword.
enum : Mword
{
  F_irqs = 0x1, F_page_faults = 0x2, F_exceptions = 0x4, F_user_mode = 0x20,
  F_upcall_clear = 0x27,
  Sticky_ipc_pending = 0x1,
};

// The first word of a fresh state area.
enum : Mword { Init_word = 0x38 };

// The upcall's error word: the interrupt reason with bits 16-25 kept.
enum : Mword { Err_irq = 0xf4000000, Err_ipc = 0xfc000000, Err_keep = 0x03ff0000 };
enum : Mword { Irq_maintenance = 0, Irq_vtimer = 1 };
inline Mword upcall_err(Mword old_err, Mword irq) { return Err_irq | (old_err & Err_keep) | irq; }

// The hypervisor configuration of the vCPU's kernel mode (the monitor). The kernel
// builds it: VM, SWIO, PTW, FMO, IMO, AMO, DC, TSC, TIDCP, TACR and TGE are always
// on; a monitor may add only wait-for-interrupt/event trapping. Everything else
// (TVM, TTLB, TSW, TPC, TPU, the upper bits) is the kernel's.
enum : Mword
{
  Hcr_tge = 0x8000000,
  Hcr_forced = 0x0038103f,
  Host_hcr_fixed = Hcr_forced | Hcr_tge,
  Host_hcr_monitor_bits = 0x6000,   // TWI, TWE
};
inline Mword host_hcr(Mword user_word) { return Host_hcr_fixed | (user_word & Host_hcr_monitor_bits); }
// Whether a monitor's host HCR words ask for nothing the kernel must own.
inline bool host_hcr_acceptable(Mword hcr, Mword hcr2)
{
  return hcr2 == 0 && (hcr & Host_hcr_fixed) == Host_hcr_fixed
         && !(hcr & ~Mword(Host_hcr_fixed | Host_hcr_monitor_bits));
}

// The virtual timer interrupt's word (0x218): bits 0-4 the virtual interrupt,
// 16 via the virtual GIC, 17 enabled, 18 pending, 19 active, 23 group, 24-28
// priority. Anything else is dropped.
enum : Mword
{
  Vt_vid = 0x1f, Vt_via_vgic = 1u << 16, Vt_enabled = 1u << 17, Vt_pending = 1u << 18,
  Vt_active = 1u << 19, Vt_group = 1u << 23, Vt_prio = 0x1fu << 24,
  Vt_fields = Vt_vid | Vt_via_vgic | Vt_enabled | Vt_pending | Vt_active | Vt_group | Vt_prio,
};
inline Mword sanitize_vtimer(Mword v) { return v & Vt_fields; }

// Whether the physical virtual-timer interrupt must be masked: delivered through
// the virtual GIC and disabled, already pending or still active in the guest.
inline bool vtimer_masked(Mword vt)
{
  return (vt & Vt_via_vgic) && (!(vt & Vt_enabled) || (vt & (Vt_pending | Vt_active)));
}

// The status a vCPU's guest is resumed with: an extended vCPU's guest keeps usr,
// fiq, irq, svc, abt, und or sys mode (anything else, hyp and monitor mode among
// them, becomes sys); a plain vCPU's guest runs in user mode.
enum : Mword { Psr_mode = 0x1f, Psr_usr = 0x10, Psr_sys = 0x1f, Guest_modes_replaced = 0x7770ffff };
inline Mword guest_psr(Mword psr, bool extended)
{
  Mword mode = psr & Psr_mode;
  if (!extended)
    mode = Psr_usr;
  else if (Guest_modes_replaced & (Mword(1) << mode))
    mode = Psr_sys;
  return (psr & ~Mword(Psr_mode)) | mode;
}

// The status the vCPU's kernel mode is entered with at an upcall: the interrupted
// status without Thumb, its if-then state and its endianness (the entry is the
// monitor's ARM code, whatever its guest ran), without bit 20, in user mode for a
// thread whose HCR has TGE and in system mode otherwise, with A, I and F masked.
enum : Mword
{
  Psr_thumb = 0x20, Psr_endian = 0x200, Psr_it = 0x0600fc00, Psr_bit20 = 0x100000, Psr_aif = 0x1c0,
  Psr_upcall_cleared = Psr_mode | Psr_thumb | Psr_endian | Psr_it | Psr_bit20,
};
inline Mword upcall_psr(Mword interrupted, bool tge)
{
  return (interrupted & ~Mword(Psr_upcall_cleared)) | (tge ? Psr_usr : Psr_sys) | Psr_aif;
}

} // namespace Vcpu_state
