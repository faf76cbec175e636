// The kernel's own command line (boot module of type 1), for test kernels.
#include "test_cmdline.h"
#include "qb/boot_info.h"
#include "qb/kip.h"
#include "platform/types.h"

extern Qb::Kip kernel_info_page;

namespace {

char const *kernel_cmdline()
{
  Qb::Kip *k = &kernel_info_page;
  if (!k->user_ptr)
    return "";
  // Boot information lies in identity-mapped RAM.
  auto *bi = reinterpret_cast<Qb::Boot_info const *>(Address(k->user_ptr));
  auto *mods = reinterpret_cast<Qb::Boot_module const *>(Address(bi->mods));
  for (unsigned i = 0; i < bi->mods_count; ++i)
    if (mods[i].type() == Qb::Boot_module::Kernel && mods[i].cmdline)
      return reinterpret_cast<char const *>(Address(mods[i].cmdline));
  return "";
}

} // namespace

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

