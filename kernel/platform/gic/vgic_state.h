#pragma once
// A vCPU's copy of the GIC hypervisor interface, kept in the vCPU state area that
// the vCPU's monitor shares with the kernel. The monitor may write every word of
// it, so whatever the kernel loads into the hardware from here is checked first.
#include <cstddef>
#include "platform/types.h"

struct Vgic_state
{
  enum : unsigned { Nr_lrs = 4 };

  Mword hcr;              // 0x00
  Mword vtr;              // 0x04 ListRegs limited to 3 (four list registers)
  Mword vmcr;             // 0x08
  Mword misr;             // 0x0c
  Mword eisr;             // 0x10 without the list registers the kernel filled
  Mword elsr;             // 0x14 bits 0-3
  Mword lr[Nr_lrs];       // 0x18-0x24
  Mword unused0[4];       // 0x28-0x34
  Mword apr;              // 0x38
  Mword unused1[3];       // 0x3c-0x44
  Mword vtimer_config;    // 0x48 the virtual timer interrupt's word
  Mword unused2[3];       // 0x4c-0x54
  Mword kernel_mask;      // 0x58 bit n: list register n holds a kernel interrupt
};

static_assert(offsetof(Vgic_state, vtr) == 0x04);
static_assert(offsetof(Vgic_state, eisr) == 0x10);
static_assert(offsetof(Vgic_state, elsr) == 0x14);
static_assert(offsetof(Vgic_state, lr) == 0x18);
static_assert(offsetof(Vgic_state, apr) == 0x38);
static_assert(offsetof(Vgic_state, vtimer_config) == 0x48);
static_assert(offsetof(Vgic_state, kernel_mask) == 0x58);
static_assert(sizeof(Vgic_state) == 0x5c);

// GICH register offsets and the list-register fields the kernel uses.
namespace Gich {
enum : Mword
{
  Hcr = 0x000, Vtr = 0x004, Vmcr = 0x008, Misr = 0x010, Eisr0 = 0x020,
  Elsr0 = 0x030, Apr = 0x0f0, Lr0 = 0x100,
};

enum : Mword
{
  Hcr_en = 0x1,
  Misr_eoi = 0x1,
  Vtr_list_regs = 0x3f,      // number of list registers - 1
  Lrs_mask = 0xf,            // the four list registers the kernel uses

  Lr_vid = 0x3ff,
  Lr_cpuid = 0x7u << 10,     // source CPU of a software-generated interrupt
  Lr_eoi = 1u << 19,
  Lr_prio_shift = 23, Lr_prio = 0x1fu << Lr_prio_shift,
  Lr_pending = 1u << 28,
  Lr_active = 1u << 29,
  Lr_state = Lr_pending | Lr_active,
  Lr_group1 = 1u << 30,
  Lr_hw = 1u << 31,
  Lr_phys_id = 0x3ffu << 10,  // with the HW bit: the physical interrupt
};

// The list-register value for a kernel interrupt descriptor: bits 0-9 the
// virtual ID, bit 23 the group, bits 24-28 the priority.
inline Mword lr_from_descriptor(Mword d)
{
  return (d & Lr_vid) | (((d >> 24) & 0x1f) << Lr_prio_shift) | Lr_pending | Lr_eoi
         | (((d >> 23) & 1) ? Mword(Lr_group1) : Mword(0));
}

// A list-register value the monitor wrote, made safe to load: never a hardware
// interrupt (the guest's EOI would then deactivate a physical interrupt the
// kernel owns), and only the fields of a software list register. A monitor may
// present any virtual ID up to 1019; 1020-1023 are no interrupts.
inline Mword sanitize_lr(Mword v)
{
  if (v & Lr_hw)
    v &= ~Mword(Lr_phys_id);   // a physical ID, not a source CPU and an EOI request
  v &= Lr_vid | Lr_cpuid | Lr_eoi | Lr_prio | Lr_state | Lr_group1;
  if ((v & Lr_vid) >= 1020)
    v = 0;
  return v;
}

// The hypervisor control bits a monitor may choose: En (0), UIE (1), LRENPIE (2),
// NPIE (3), VGrp0EIE (4), VGrp0DIE (5), VGrp1EIE (6), VGrp1DIE (7). EOICount
// (27-31) is the hardware's.
enum : Mword { Hcr_monitor_bits = 0xff };
inline Mword sanitize_hcr(Mword v) { return v & Hcr_monitor_bits; }

// VMCR: VENG0/1, VAckCtl, VFIQEn, VCBPR, VEOIM (0-4, 9), VBPR1 (18-20), VBPR0
// (21-23), VPMR (27-31).
enum : Mword { Vmcr_fields = 0x1f | 0x200 | 0x1c0000 | 0xe00000 | 0xf8000000 };
inline Mword sanitize_vmcr(Mword v) { return v & Vmcr_fields; }

// One active-priority bit per group-priority level (32 with five priority bits).
inline Mword sanitize_apr(Mword v) { return v; }
} // namespace Gich
