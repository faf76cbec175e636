#include "platform/cpu/core_setup.h"
#include "platform/cache.h"
#include "platform/cpu/cpu_regs.h"

namespace Core_setup {

namespace {

constexpr Mword A_v7_both = Actlr_smp | Actlr_fw;

constexpr Entry table[] = {
  { Midr_core_mask, 0x410fc050, A_v7_both, A_v7_both, setup_actlr },           // Cortex-A5
  { Midr_core_mask, 0x410fc070, Actlr_smp, Actlr_smp, setup_actlr },           // Cortex-A7
  { Midr_core_mask, 0x410fc090, A_v7_both, A_v7_both, setup_actlr },           // Cortex-A9
  { Midr_core_mask, 0x410fc0d0, A_v7_both, A_v7_both, setup_actlr },           // Cortex-A12
  { Midr_core_mask, 0x410fc0e0, A_v7_both, A_v7_both, setup_actlr },           // Cortex-A17
  { Midr_core_mask, 0x410fc0f0, A_v7_both, A_v7_both, setup_actlr },           // Cortex-A15
  { Midr_core_mask, 0x410fd040, Cpuectlr_smpen, Cpuectlr_smpen, setup_cpuectlr },  // Cortex-A35
  { Midr_core_mask, 0x410fd030, Cpuectlr_smpen, Cpuectlr_smpen, setup_cpuectlr },  // Cortex-A53
  { Midr_core_mask, 0x410fd070, Cpuectlr_smpen, Cpuectlr_smpen, setup_cpuectlr },  // Cortex-A57
  { Midr_core_mask, 0x410fd080, Cpuectlr_smpen, Cpuectlr_smpen, setup_cpuectlr },  // Cortex-A72
};

} // namespace

Entry const *find(Mword midr)
{
  for (Entry const &e : table)
    if ((midr & e.midr_mask) == e.midr)
      return &e;
  return nullptr;
}

void apply(Mword midr)
{
  if (Entry const *e = find(midr))
    e->setup(*e);
}

void setup_actlr(Entry const &e)
{
  Mword a = Cpu_regs::actlr();
  if ((a & e.mask) == e.value)
    return;
  Cache::clean_dcache_all();
  Cpu_regs::set_actlr(a | Mword(e.value));
}

void setup_cpuectlr(Entry const &e)
{
  Unsigned64 c = Cpu_regs::cpuectlr();
  if ((c & e.mask) == e.value)
    return;
  Cache::clean_dcache_all();
  Cpu_regs::set_cpuectlr(c | e.value);
}

} // namespace Core_setup
