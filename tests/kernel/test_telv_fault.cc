// A debugger command of test kernels that faults on purpose ("telvfault" in long
// mode, or the key '%'): a read of an unmapped kernel address, which the debugger
// must survive with its "Trap in TELV" line and the prompt back.
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"
#include "test_cmdline.h"

namespace {

class Fault_module : public Telv_module
{
public:
  Fault_module() : Telv_module("MISC") {}

  int action(int, void *&, char const *&, int &) override
  {
    Telv::printf("\ntest module: reading %08lx\n", static_cast<unsigned long>(Bad_address));
    Mword v = *reinterpret_cast<Mword const volatile *>(Bad_address);
    Telv::printf("test module: read %08lx\n", static_cast<unsigned long>(v));
    return Done;
  }

  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  enum : Mword { Bad_address = 0xdead0000 };
  static Cmd const table[1];
};

Telv_module::Cmd const Fault_module::table[1] = {
  { 0, "%", "telvfault", nullptr, "%\tfault inside the debugger (test kernels)", nullptr },
};

Static_object<Fault_module> fault_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES + 2)
{
  if (test_selected("telvfault"))
    fault_module.construct();
}
