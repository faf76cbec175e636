#include "core/ipi/ipi.h"
#include "platform/gic/gic.h"
#include "platform/libc/kformat.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace {
DEFINE_PER_CPU Per_cpu<Ipi_stat> ipi_stat;
}

Ipi_stat &Ipi_stat::cpu(Cpu_number cpu) { return ipi_stat.cpu(cpu); }

int Ipi_stat::print(Cpu_number cpu, char *buf, size_t size)
{
  Ipi_stat const &s = ipi_stat.cpu(cpu);
  return ksnprintf(buf, size, "CPU%02u sent/rcvd: %lu/%lu", cpu.value(),
                   static_cast<unsigned long>(s.sent), static_cast<unsigned long>(s.rcvd));
}

void Ipi::send(Cpu_number cpu, Type ipi)
{
  Gic::ipi_chip->softint_cpu(cpu.value(), ipi);
  __atomic_add_fetch(&ipi_stat.cpu(current_cpu()).sent, 1, __ATOMIC_RELAXED);
}
