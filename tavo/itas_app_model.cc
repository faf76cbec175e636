#include "itas_app_model.h"
#include <string.h>
#include "ipc/clients.h"
#include "qb/err.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Itas {

qb_cap_sel_t App_model::open_file(char const *path) { return files().open_file(path); }

qb_umword_t App_model::ds_size(qb_cap_sel_t ds) { return files().ds_size(ds); }

void const *App_model::attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset)
{ return files().attach_temporary(ds, size, offset); }

void App_model::detach_temporary(void const *addr, qb_umword_t) { files().detach_temporary(addr); }

qb_cap_sel_t App_model::alloc_ds(qb_umword_t size) { return files().alloc_ds(size); }

void App_model::copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
                   qb_umword_t size)
{ files().copy_ds(dst, dst_offs, src, src_offs, size); }

long App_model::reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                                  unsigned char align)
{
  int r = Tavo::Rm::reserve_area(_env->rm, start, size, flags, align);
  return r < 0 ? r : 0;
}

void App_model::attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                               qb_umword_t flags, char const *name, unsigned char align,
                               qb_umword_t file_offs, char const *err_text)
{
  if (qb_cap_is_invalid(ds))
    flags |= Reserved;
  else
    ds |= (flags & Writable) ? QB_CAP_RIGHTS_RWS : (QB_CAP_RIGHT_R | QB_CAP_RIGHT_S);
  qb_addr_t start = addr;
  int r = Tavo::Rm::attach_named(_env->rm, &start, size, flags, ds, ds_offs, align, QB_INVALID_CAP, name,
                                 file_offs);
  if (r < 0)
    Qb::throw_error(r, err_text);
}

} // namespace Itas
