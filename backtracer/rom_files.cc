#include "rom_files.h"

#include "loader/env_files.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace Bt {

const unsigned char *Rom_files::map(const char *name, size_t *size)
{
  Ldr::Env_files const files(Tavo::env(), "backtracer: ");
  qb_cap_sel_t ds = QB_INVALID_CAP;
  try
    {
      ds = files.open_file(name);
      qb_umword_t const n = files.ds_size(ds);
      if (!n)
        {
          Tavo::Util::cap_alloc().free(ds, Tavo::Task_cap);
          return nullptr;
        }
      void const *at = files.attach_temporary(ds, n, 0);
      *size = n;
      return static_cast<const unsigned char *>(at);
    }
  catch (Qb::Runtime_error const &)
    {
      if (!qb_cap_is_invalid(ds))
        Tavo::Util::cap_alloc().free(ds, Tavo::Task_cap);
      return nullptr;
    }
}

void Rom_files::unmap(const unsigned char *image, size_t)
{
  // The file's dataspace goes with its view: a refused file is opened again on every
  // lookup, and its slot must not stay taken each time.
  qb_cap_sel_t ds = QB_INVALID_CAP;
  try
    {
      Ldr::Env_files(Tavo::env(), "backtracer: ").detach_temporary(image, &ds);
    }
  catch (Qb::Runtime_error const &)
    {
    }
  if (!qb_cap_is_invalid(ds))
    Tavo::Util::cap_alloc().free(ds & QB_CAP_MASK, Tavo::Task_cap);
}

}  // namespace Bt
