#include "app_model.h"
#include <string.h>
#include "alloc.h"
#include "dataspace.h"
#include "errors.h"
#include "sys/exceptions.h"
#include "name_space.h"
#include "qb/err.h"

namespace Vum {

Vum_app_model::Vum_app_model(Region_map &target, Allocator &mem, Name_space &files)
: _target(target), _mem(mem), _files(files)
{
  prog_info.kip = Kip_addr;
  prog_info.utcbs_start = Utcb_area;
  prog_info.utcbs_log2size = Utcb_area_order;
  prog_info.load_base = Ldr::Prog_start_info::Base_anywhere;
  prog_info.dbg_lvl = Default_tavo_dbg;
}

qb_cap_sel_t Vum_app_model::open_file(char const *path)
{
  Server_object *o = _files.resolve(Text{ path, strlen(path) });
  Dataspace *ds = o ? o->as_dataspace() : nullptr;
  if (!ds)
    throw Qb::Runtime_error(-QB_ENOENT, path);
  return handle(ds);
}

qb_umword_t Vum_app_model::ds_size(qb_cap_sel_t ds) { return dataspace(ds)->size(); }

void const *Vum_app_model::attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset)
{
  // The root task reaches the memory itself: no mapping, only the address.
  char *addr;
  qb_umword_t len;
  if (dataspace(ds)->copy_address(offset, Dataspace::R, &addr, &len) < 0 || len < size)
    throw Qb::Runtime_error(-QB_EINVAL, "file not readable in one piece");
  return addr;
}

qb_cap_sel_t Vum_app_model::alloc_ds(qb_umword_t size)
{
  Dataspace *ds = nullptr;
  try
    {
      ds = _mem.create_dataspace(long(size), 0, 0, 0, ~qb_addr_t(0));
    }
  catch (Vum::Runtime_error const &)
    {
    }
  if (!ds)
    throw Qb::Runtime_error(-QB_ENOMEM, "ELF loader could not allocate memory");
  // Owned by the allocator: the region that holds it refers to it weakly.
  _mem.link_after(ds);
  return handle(ds);
}

void Vum_app_model::copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src,
                            qb_umword_t src_offs, qb_umword_t size)
{
  if (long r = dataspace(dst)->copy_in(dst_offs, dataspace(src), src_offs, size))
    throw Qb::Runtime_error(r, "copy failed");
}

long Vum_app_model::reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                                      unsigned char align)
{
  unsigned long const r = _target.rm_map().reserve_area(*start, size, flags, align);
  if (r == Region_tree::Fail)
    return -QB_ENOMEM;
  *start = r;
  return 0;
}

void Vum_app_model::attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds,
                                   qb_umword_t ds_offs, qb_umword_t flags, char const *name,
                                   unsigned char align, qb_umword_t file_offs,
                                   char const *err_text)
{
  Region_handler h;
  h.offset = ds_offs;
  h.client_cap = QB_INVALID_CAP;
  if (ds == QB_INVALID_CAP)
    flags |= Region_tree::Reserved;
  else
    h.ds.set(dataspace(ds));
  h.flags = (unsigned short)(flags & 0xffff);
  if (flags & Region_tree::Search_address)
    align = 12;
  unsigned long const r = _target.rm_map().attach(addr, size, flags, h, align, name,
                                                  name ? unsigned(strlen(name)) : 0, file_offs);
  if (r == Region_tree::Fail)
    throw Qb::Runtime_error(-QB_ENOMEM, err_text);
}

unsigned split_args(Text path, Text args, Text *argv, unsigned max)
{
  unsigned n = 0;
  if (max)
    argv[n++] = path;
  for (Word w = next_word(args); !w.word.empty() && n < max; w = next_word(w.rest))
    argv[n++] = w.word;
  return n;
}

} // namespace Vum
