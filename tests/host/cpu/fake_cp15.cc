#include "fake_cp15.h"
#include <cstdio>
#include "platform/cache.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/perf/pmu_regs.h"

// 32-byte aligned, as the real table.
extern "C" { alignas(32) char hyp_vector_table[32]; }

namespace Fake {

Cp15 cp15;
void reset_cp15() { cp15 = Cp15(); }
unsigned pmu_counters() { return (cp15.pmcr >> 11) & 0x1f; }

namespace {
void note(char const *what, Unsigned64 v)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%s=%llx", what, static_cast<unsigned long long>(v));
  cp15.log.push_back(buf);
}

// The register PMXEVTYPER/PMXEVCNTR reach, or null for a counter that is missing.
Mword *selected(Mword *regs)
{
  if (cp15.pmselr == 31 && regs == cp15.evtyper)
    return &regs[31];
  if (cp15.pmselr >= pmu_counters())
    {
      ++cp15.missing_counter_accesses;
      return nullptr;
    }
  return &regs[cp15.pmselr];
}
} // namespace

} // namespace Fake

using Fake::cp15;
using Fake::note;

namespace Cpu_regs {
Mword midr() { return cp15.midr; }
Mword id_pfr0() { return cp15.id_pfr0; }
Mword id_pfr1() { return cp15.id_pfr1; }
Mword id_dfr0() { return cp15.id_dfr0; }
Mword id_afr0() { return cp15.id_afr0; }
Mword id_mmfr0() { return cp15.id_mmfr[0]; }
Mword id_mmfr1() { return cp15.id_mmfr[1]; }
Mword id_mmfr2() { return cp15.id_mmfr[2]; }
Mword id_mmfr3() { return cp15.id_mmfr[3]; }
Mword sctlr() { return cp15.sctlr; }
void set_sctlr(Mword v) { cp15.sctlr = v; note("sctlr", v); }
Mword actlr() { return cp15.actlr; }
void set_actlr(Mword v) { cp15.actlr = v; note("actlr", v); }
Mword cpacr() { return cp15.cpacr; }
void set_cpacr(Mword v) { cp15.cpacr = v; note("cpacr", v); }
void set_dacr(Mword v) { cp15.dacr = v; note("dacr", v); }
void set_hcr(Mword v) { cp15.hcr = v; note("hcr", v); }
Mword hdcr() { return cp15.hdcr; }
void set_hdcr(Mword v) { cp15.hdcr = v; note("hdcr", v); }
Mword hcptr() { return cp15.hcptr; }
void set_hcptr(Mword v) { cp15.hcptr = v; note("hcptr", v); }
void set_hstr(Mword v) { cp15.hstr = v; note("hstr", v); }
void set_vtcr(Mword v) { cp15.vtcr = v; note("vtcr", v); }
void set_hvbar(Mword v) { cp15.hvbar = v; cp15.log.push_back("hvbar"); }
Unsigned64 cpuectlr() { return cp15.cpuectlr; }
void set_cpuectlr(Unsigned64 v) { cp15.cpuectlr = v; note("cpuectlr", v); }
void enter_hyp_masked() { cp15.masked_hyp = true; cp15.log.push_back("hyp masked"); }
void invalidate_icache() { cp15.log.push_back("icache inv"); }
}

namespace Cache {
void flush_dcache_all() { cp15.log.push_back("dcache clean+inv"); }
void clean_dcache_all() { cp15.log.push_back("dcache clean"); }
}

namespace Pmu_regs {
Mword pmcr() { return cp15.pmcr; }
void set_pmcr(Mword v) { cp15.pmcr = (cp15.pmcr & ~Mword(0x3f)) | (v & 0x3f); note("pmcr", v); }
void set_pmcntenset(Mword v) { cp15.pmcntenset |= v; note("pmcntenset", v); }
void set_pmselr(Mword v) { cp15.pmselr = v & 0x1f; }
Mword pmccntr() { return cp15.pmccntr; }
Mword pmxevtyper()
{
  Mword *r = Fake::selected(cp15.evtyper);
  return r ? *r : 0xdeadbeef;
}
void set_pmxevtyper(Mword v)
{
  if (Mword *r = Fake::selected(cp15.evtyper))
    *r = v;
}
Mword pmxevcntr()
{
  Mword *r = Fake::selected(cp15.evcntr);
  return r ? *r : 0xdeadbeef;
}
void set_pmuserenr(Mword v) { cp15.pmuserenr = v; note("pmuserenr", v); }
}
