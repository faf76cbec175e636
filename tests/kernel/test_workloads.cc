// Test-only boot workloads. They run before the standard workload and are chosen by
// words "test=NAME" on the kernel's own command line (boot module of type 1).
#include "core/boot_workload.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "test_cmdline.h"

namespace {

bool volatile assertion_holds = false;

void run_selected_tests()
{
  if (test_selected("panic"))
    panic("kernel test: panic after the banner");
  if (test_selected("assert"))
    kassert(assertion_holds);
  if (test_selected("fault"))
    (void)*reinterpret_cast<Mword volatile *>(0xdead0000);   // nothing is mapped there
}

} // namespace

BOOT_WORKLOAD(10, run_selected_tests);
