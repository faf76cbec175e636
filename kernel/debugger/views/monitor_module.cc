// Small monitors: the timeout list ("lt", "timeoutsdump"), the IPI counters ("ipi"),
// the event counters ("C", not built into this kernel) and the exit command ("^").
#include "core/timeout/timeout.h"
#include "core/timeout/timeslice_timeout.h"
#include "core/ipi/ipi.h"
#include "debugger/string_buffer.h"
#include "debugger/telv.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/telv_options.h"
#include "platform/console/mux_console.h"
#include "platform/init_calls.h"
#include "platform/platform_control.h"
#include "platform/static_object.h"

namespace {

// One CPU on this board: CPU 0's wheel and timeslice are all there is.
void timeout_line(Timeout const *t)
{
  bool timeslice = t == &Timeslice_timeout::cpu(Cpu_number(0));
  char owner[24];
  String_buffer o(owner, sizeof(owner));
  if (timeslice)
    o.printf("  %s", "destruct");
  else
    o.printf("  0x%lx", static_cast<unsigned long>(reinterpret_cast<Address>(t)));
  Telv::printf("  %-10s   ", timeslice ? "timeslice" : "unkn");
  Signed64 left = Signed64(t->wakeup() - Telv::clock_us());
  char time[12];
  String_buffer b(time, sizeof(time));
  if (left < 0)
    b.printf("   over     ");
  else
    Telv::print_time_ns(b, left * 1000);
  Telv::printf("%s %s  %s\033[K\n", time, owner, "");
}

void timeouts()
{
  Telv::printf("%s  type           timeout    owner       name\033[m\033[K\n", "\033[33;1m");
  Timeout_queue &q = Timeout_queue::cpu(Cpu_number(0));
  for (unsigned s = 0; s < Timeout_queue::Num_slots; ++s)
    for (Timeout const *t = q.first(s); t; t = t->queue_next())
      timeout_line(t);
}

class Monitor_module : public Telv_module
{
public:
  Monitor_module() : Telv_module("INFO") {}
  int action(int id, void *&, char const *&, int &) override
  {
    switch (id)
      {
      case Timeouts_cmd:
        Telv::putchar('\n');
        timeouts();
        return Done;
      case Ipi_cmd:
        {
          char line[48];
          Telv::putchar('\n');
          Ipi_stat::print(Cpu_number(0), line, sizeof(line));
          Telv::printf("%s\n", line);
          return Done;
        }
      case Counter_cmd:
        Telv::puts(" accounting disabled\n");
        return Done;
      case Exit_cmd:
        exit();
      }
    return Done;
  }
  int num_cmds() const override { return 5; }
  Cmd const *cmds() const override { return table; }

private:
  enum { Timeouts_cmd, Ipi_cmd, Counter_cmd, Exit_cmd };

  [[noreturn]] static void exit()
  {
    if (Mux_console *m = Telv::consoles())
      {
        m->change_state(0, Console::Gzip | Console::Kdb, ~Mword(0), Console::Outenabled);
        m->change_state(0, Console::Push | Console::Kdb, ~Mword(0), Console::Inenabled);
      }
    Telv::printf("\033[1;127r\033[%u;%uf\033[127;1f", Telv::state().height, 1u);
    Platform::shutdown(1);
  }

  static char letter;
  static Cmd const table[5];
};

char Monitor_module::letter;
Telv_module::Cmd const Monitor_module::table[5] = {
  { Timeouts_cmd, "lt", "timeouts", nullptr, "lt\tshow enqueued timeouts", nullptr },
  { Timeouts_cmd, nullptr, "timeoutsdump", nullptr, nullptr, nullptr },
  { Ipi_cmd, nullptr, "ipi", nullptr, "ipi\tIPI information", nullptr },
  { Counter_cmd, "C", "cnt", "%c", "C{l|r}\tshow/reset kernel event counters", &letter },
  { Exit_cmd, "^", "exit", nullptr, "^\treboot the system", nullptr },
};

Static_object<Monitor_module> monitor_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { monitor_module.construct(); }
