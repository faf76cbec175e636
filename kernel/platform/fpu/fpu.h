#pragma once
// The VFP/NEON unit of each CPU. It is handed out lazily: between owners every access
// traps to hyp mode (HCPTR, coprocessors 10 and 11), and the first trapping
// instruction of a thread makes it the owner. Registers are saved only when another
// thread takes the unit over.
#include "platform/types.h"

class Context;
class Slab_cache;
struct Fpu_state;

class Fpu
{
public:
  enum : Mword
  {
    Fpexc_en = 0x40000000,
    Fpexc_ex = 0x80000000,            // FPINST is valid
    Fpexc_fp2v = 0x10000000,          // FPINST2 is valid too
    Hcptr_cp10_cp11 = 0xc00,          // hyp traps of every FPU access
    Cpacr_cp10_cp11_full = 0x00f00000,
    Fpsid_has_mvfr = 0x000e0000,      // subarchitecture bits 17-19: MVFR registers exist
    Mvfr0_simd_regs_mask = 0xf, Mvfr0_32_doubles = 2,
    Max_cpus = 16,
  };

  // Per-CPU set-up: the unit on and identified, every access trapping, no owner.
  static void init(unsigned cpu, bool resume);

  // The live registers into a record; the unit stays enabled.
  static void save_state(Fpu_state *fpu_regs);
  // A record into the live registers, its FPEXC (with its enable bit) last.
  static void restore_state(Fpu_state const *fpu_regs);

  // True when FPU accesses of this CPU do not trap.
  static bool is_enabled();
  // The boot CPU's unit has D16-D31.
  static bool has_d32() { return _has_d32; }

  // The FPU data of a CPU. A static table until per-CPU data holds it.
  static Fpu &of(unsigned cpu);
  // The same without the range check, for the context switch.
  static Fpu &of_inline(unsigned cpu) { return _per_cpu[cpu]; }

  Context *owner() const { return _owner; }
  void set_owner(Context *c) { _owner = c; }
  Mword fpsid() const { return _fpsid; }
  Mword saved_fpexc() const { return _fpexc; }

  // On this FPU's CPU. enable: access for the owner with its FPEXC back. disable:
  // keeps the owner's FPEXC and traps every access; the unit itself stays enabled
  // in FPEXC, so that the next owner starts from its own saved value.
  void enable();
  void disable();

  // What an FP/SIMD access trap (HSR class 0x07) of a user thread asks for:
  // not an FPU access (deliver the exception), a conditional instruction whose
  // condition fails (skip it), or the unit for the thread.
  enum class Trap_action { Not_fpu, Skip_instruction, Take_fpu };
  static Trap_action on_access_trap(Mword hsr, Mword psr);
  // The ARM condition cond (0-15) against the N, Z, C and V flags of psr.
  static bool condition_passes(Mword cond, Mword psr);

  // On this FPU's CPU: the unit to new_owner. Access on; the registers of the
  // previous owner (if any) into prev_state; new_state loaded.
  void switch_owner(Context *new_owner, Fpu_state *prev_state, Fpu_state const *new_state);

  // The "Fpu state" slab cache (276-byte records, alignment 4), registered by the
  // start-up entry that builds it.
  static Slab_cache *state_cache() { return _state_cache; }
  static void set_state_cache(Slab_cache *c) { _state_cache = c; }

private:
  Context *_owner = nullptr;
  Mword _fpsid = 0;
  Mword _fpexc = 0;                   // the owner's FPEXC while access traps

  static bool _has_d32;
  static Fpu _per_cpu[Max_cpus];
  static Slab_cache *_state_cache;
};
