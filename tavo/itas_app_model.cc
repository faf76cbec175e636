#include "itas_app_model.h"
#include <string.h>
#include "ipc/clients.h"
#include "qb/err.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Itas {

namespace {

enum : qb_umword_t { Page = 4096 };

struct Slots : Tavo::Slot_alloc
{
  qb_cap_sel_t alloc() override { return Tavo::Util::cap_alloc().alloc(); }
  void free(qb_cap_sel_t c) override { Tavo::Util::cap_alloc().free(c); }
};

qb_cap_sel_t new_slot(char const *what)
{
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    Qb::throw_error(-QB_ENOMEM, what);
  return s;
}

} // namespace

qb_cap_sel_t App_model::open_file(char const *path)
{
  Slots slots;
  long const r = Tavo::resolve_path_cap(_env, slots, path, unsigned(strlen(path)), 0);
  if (r < 0)
    Qb::throw_error(r == -QB_ENOENT ? r : -QB_ENOENT, path);
  return qb_cap_sel_t(r);
}

qb_umword_t App_model::ds_size(qb_cap_sel_t ds)
{
  int err = 0;
  qb_uint64_t const s = Tavo::Dataspace::info(ds, nullptr, &err);
  if (err < 0)
    Qb::throw_error(err, "tavo_itas: dataspace size");
  return qb_umword_t(s);
}

void const *App_model::attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset)
{
  qb_umword_t const in_page = offset & (Page - 1);
  qb_addr_t start = 0;
  qb_umword_t const len = (size + in_page + Page - 1) & ~(Page - 1);
  int r = Tavo::Rm::attach_named(_env->rm, &start, len, 0x20004, ds | QB_CAP_RIGHT_R | QB_CAP_RIGHT_S, offset - in_page, 12, QB_INVALID_CAP,
                                 "[local-ds]", 0);
  if (r < 0)
    Qb::throw_error(r, "tavo_itas: ELF loader: attach temporary VMA");
  return reinterpret_cast<void const *>(uintptr_t(start + in_page));
}

void App_model::detach_temporary(void const *addr, qb_umword_t)
{
  qb_cap_sel_t client;
  int r = Tavo::Rm::detach(_env->rm, qb_addr_t(uintptr_t(addr)) & ~(Page - 1), 1, &client, Tavo::Task_cap, 2);
  if (r < 0)
    Qb::throw_error(r, "tavo_itas: ELF loader: detach temporary VMA");
}

qb_cap_sel_t App_model::alloc_ds(qb_umword_t size)
{
  qb_cap_sel_t const s = new_slot("tavo_itas: ELF loader: could not allocate capability");
  int r = Tavo::Mem_alloc::alloc(_env->mem_alloc, long(size), s);
  if (r < 0)
    Qb::throw_error(r, "tavo_itas: Loading writable ELF segment.");
  return s;
}

void App_model::copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
                        qb_umword_t size)
{
  int r = Tavo::Dataspace::copy_in(dst, dst_offs, src, src_offs, size);
  if (r < 0)
    Qb::throw_error(r, "tavo_itas: Copy-in failed.");
}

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
