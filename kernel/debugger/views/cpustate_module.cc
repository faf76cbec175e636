// "cpustate": the registers a CPU entered the debugger with ("a" every CPU, or a
// CPU number).
#include "debugger/telv_core.h"
#include "debugger/telv_entry_frame.h"
#include "debugger/telv_module.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

namespace {

enum : unsigned { Max_cpus = 16 };

void cpu_state(unsigned cpu)
{
  Trap_state const *ts = Telv::entry_frame(cpu);
  if (!ts)
    {
      Telv::printf("CPU %u has not entered TELV\n", cpu);
      return;
    }
  Telv::printf("Registers of CPU %u (before entering TELV)\n", cpu);
  ts->dump();
}

class Cpustate_module : public Telv_module
{
public:
  Cpustate_module() : Telv_module("INFO") {}

  int action(int, void *&args, char const *&fmt, int &next_char) override
  {
    Telv::putchar('\n');
    if (fmt == number_fmt)
      {
        cpu_state(unsigned(number));
        return Done;
      }
    if (letter == 'a')
      {
        // Only CPUs inside the debugger; on this board that is CPU 0.
        for (unsigned c = 0; c < Max_cpus; ++c)
          if (Telv::entry_frame(c))
            cpu_state(c);
        return Done;
      }
    if (letter >= '0' && letter <= '9')
      {
        next_char = letter;
        fmt = number_fmt;
        args = &number;
        return More_input_keep;
      }
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static char letter;
  static Mword number;
  static char const number_fmt[];
  static Cmd const table[1];
};

char Cpustate_module::letter;
Mword Cpustate_module::number;
char const Cpustate_module::number_fmt[] = "%i";

Telv_module::Cmd const Cpustate_module::table[1] = {
  { 0, nullptr, "cpustate", "%C", "cpustate all|<cpunum>\tdump state of CPU", &letter },
};

Static_object<Cpustate_module> cpustate_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { cpustate_module.construct(); }
