// "cpucalls": each CPU's queue of calls other CPUs asked it to make.
#include "core/drq/cpu_call.h"
#include "core/drq/drq_env.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

void cpucalls()
{
  Telv::putchar('\n');
  // One CPU on this board, the one in the debugger.
  Cpu_number cpu(0);
  Queue const &q = Drq_env::cpu_call_q(cpu);
  // The call at the head tells whether its issuer waits and whether it is asynchronous.
  Cpu_call const *c = static_cast<Cpu_call const *>(q.first());
  Telv::printf("CPU%02u wait: %d, async: %d, queued: %d\n", 0u,
               c ? int(__atomic_load_n(&c->pending, __ATOMIC_ACQUIRE)) : 0,
               c ? int(c->async) : 0, c ? 1 : 0);
}

class Cpu_call_view_module : public Telv_module
{
public:
  Cpu_call_view_module() : Telv_module("INFO") {}
  int action(int, void *&, char const *&, int &) override
  {
    cpucalls();
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static Cmd const table[1];
};

Telv_module::Cmd const Cpu_call_view_module::table[1] = {
  { 0, nullptr, "cpucalls", nullptr, "cpucalls\tshow CPU calls", nullptr },
};

Static_object<Cpu_call_view_module> cpu_call_view_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { cpu_call_view_module.construct(); }
