#include "debugger/telv.h"
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

// The kernel without its debugger: no trap handler, no direct log, all sites off.
namespace Telv {
Trap_handler volatile nested_trap_handler = nullptr;
Ipc_log_settings ipc_log;
Pf_log_settings pf_log;
void (*direct_log)(Tb_entry *, char const *) = nullptr;
}

namespace Telv_tbuf {

namespace {
Tb_entry scratch;              // sites are off, so nothing keeps what lands here
Mword read_zero() { return 0; }
Mword (*perf_read[2])() = { read_zero, read_zero };
Mword event_counter;
}

Tb_entry *new_entry()
{
  Tb_entry *e = &scratch;
  e->number = __atomic_add_fetch(&event_counter, 1, __ATOMIC_RELAXED) + Tb_entry::Uncommitted;
  e->tsc = Telv::clock_us();
  e->pmc1 = perf_read[0]();
  e->pmc2 = perf_read[1]();
  return e;
}

unsigned (*current_cpu)();
Mword (*current_context)();

void set_perf_read(unsigned counter, Mword (*reader)())
{
  if (counter < 2)
    perf_read[counter] = reader ? reader : read_zero;
}

} // namespace Telv_tbuf
