// Test-only boot workloads. They run before the standard workload and are chosen by
// words "test=NAME" on the kernel's own command line (boot module of type 1).
#include "core/boot_workload.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "qb/boot_info.h"

namespace {

char const *kernel_cmdline()
{
  Qb::Kip *k = Kip::kip();
  if (!k || !k->user_ptr)
    return "";
  // Boot information lies in identity-mapped RAM.
  auto *bi = reinterpret_cast<Qb::Boot_info const *>(Address(k->user_ptr));
  auto *mods = reinterpret_cast<Qb::Boot_module const *>(Address(bi->mods));
  for (unsigned i = 0; i < bi->mods_count; ++i)
    if (mods[i].type() == Qb::Boot_module::Kernel && mods[i].cmdline)
      return reinterpret_cast<char const *>(Address(mods[i].cmdline));
  return "";
}

// True when the command line holds the word "test=<name>".
bool test_selected(char const *name)
{
  char const *p = kernel_cmdline();
  while (*p)
    {
      while (*p == ' ')
        ++p;
      char const *w = p;
      while (*p && *p != ' ')
        ++p;
      char const *t = "test=";
      char const *q = w;
      while (*t && q < p && *q == *t)
        ++q, ++t;
      if (*t)
        continue;
      char const *n = name;
      while (*n && q < p && *q == *n)
        ++q, ++n;
      if (!*n && q == p)
        return true;
    }
  return false;
}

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
