// "rcupdate": the global read-copy-update state and every CPU's part in it.
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "platform/init_calls.h"
#include "platform/rcu/rcu.h"
#include "platform/static_object.h"

namespace {

// Runs of CPUs among 0-15: "0-2,5".
void print_cpu_set(Mword mask)
{
  bool first = true;
  for (unsigned c = 0; c < 16; ++c)
    {
      if (!(mask & (Mword(1) << c)))
        continue;
      unsigned end = c;
      while (end + 1 < 16 && (mask & (Mword(1) << (end + 1))))
        ++end;
      Telv::printf("%s%u", first ? "" : ",", c);
      if (end != c)
        Telv::printf("-%u", end);
      first = false;
      c = end;
    }
}

char const *yes_no(bool b) { return b ? "yes" : "no"; }

void rcupdate()
{
  Rcu_state const &s = Rcu::state();
  Telv::printf("\nRCU--------------------------\n");
  Telv::printf("RCU:\n  current batch=#%ld\n", long(s.current_batch()));
  Telv::printf("  completed=#%ld\n", long(s.completed_batch()));
  Telv::printf("  next_pending=%s\n  cpus=", yes_no(s.next_pending()));
  print_cpu_set(s.waiting_cpus());
  Telv::printf("\n  active cpus=");
  print_cpu_set(s.active_cpus());
  Telv::printf("\n");
  // One CPU on this board, the one in the debugger.
  Rcu_data const &d = Rcu::cpu_data(Cpu_number(0));
  Telv::printf("  CPU[%2u]:", 0u);
  Telv::printf("    quiescent batch=#%ld\n", long(d.batch()));
  Telv::printf("    quiescent state passed: %s\n", yes_no(d.quiescent()));
  Telv::printf("    wait for quiescent state: %s\n", yes_no(d.owes_quiescent_state()));
  Telv::printf("    batch=#%ld\n", long(d.cur_batch()));
  Telv::printf("    next list:    h=%p len=%ld\n", static_cast<void const *>(d.next_head()),
               long(d.queued()));
  Telv::printf("    current list: h=%p \n", static_cast<void const *>(d.cur_head()));
  Telv::printf("    done list:    h=%p\n", static_cast<void const *>(d.done_head()));
}

class Rcu_view_module : public Telv_module
{
public:
  Rcu_view_module() : Telv_module("INFO") {}
  int action(int, void *&, char const *&, int &) override
  {
    rcupdate();
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static Cmd const table[1];
};

Telv_module::Cmd const Rcu_view_module::table[1] = {
  { 0, nullptr, "rcupdate", nullptr, "rcupdate\tshow RCU information", nullptr },
};

Static_object<Rcu_view_module> rcu_view_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { rcu_view_module.construct(); }
