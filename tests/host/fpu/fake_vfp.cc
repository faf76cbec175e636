#include "fake_vfp.h"
#include <cstring>
#include "fake_cp15.h"
#include "platform/fpu/fpu_regs.h"

namespace Fake {
Vfp vfp;
void reset_vfp() { vfp = Vfp(); }
}

namespace {

void reachable()
{
  if (Fake::cp15.hcptr & 0xc00)
    throw Fake::Fpu_fault("FPU access while HCPTR traps it");
}

void enabled()
{
  reachable();
  if (!(Fake::vfp.fpexc & 0x40000000))
    throw Fake::Fpu_fault("FPU data access with FPEXC.EN clear");
}

} // namespace

using Fake::vfp;

namespace Fpu_regs {
Mword fpsid() { reachable(); return vfp.fpsid; }
Mword mvfr0() { reachable(); return vfp.mvfr0; }
Mword fpexc() { reachable(); return vfp.fpexc; }
void set_fpexc(Mword v) { reachable(); vfp.fpexc = v; }
Mword fpinst() { reachable(); return vfp.fpinst; }
void set_fpinst(Mword v) { reachable(); vfp.fpinst = v; }
Mword fpinst2() { reachable(); return vfp.fpinst2; }
void set_fpinst2(Mword v) { reachable(); vfp.fpinst2 = v; }
Mword fpscr() { enabled(); return vfp.fpscr; }
void set_fpscr(Mword v) { enabled(); vfp.fpscr = v; }
void store_d0_d15(Mword *to) { enabled(); std::memcpy(to, vfp.d, 32 * 4); }
void store_d16_d31(Mword *to) { enabled(); std::memcpy(to, vfp.d + 32, 32 * 4); }
void load_d0_d15(Mword const *from) { enabled(); std::memcpy(vfp.d, from, 32 * 4); }
void load_d16_d31(Mword const *from) { enabled(); std::memcpy(vfp.d + 32, from, 32 * 4); }
}
