#include "loader/env_files.h"
#include "loader/app_model.h"
#include <stdio.h>
#include <string.h>
#include "ipc/clients.h"
#include "qb/err.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Ldr {

namespace {

enum : qb_umword_t { Page = 4096 };

struct Slots : Tavo::Slot_alloc
{
  qb_cap_sel_t alloc() override { return Tavo::Util::cap_alloc().alloc(); }
  void free(qb_cap_sel_t c) override { Tavo::Util::cap_alloc().free(c); }
};

} // namespace

void Env_files::fail(long err, char const *what) const
{
  char text[96];
  snprintf(text, sizeof(text), "%s%s", _prefix, what);
  Qb::throw_error(err, text);
}

qb_cap_sel_t Env_files::new_slot(char const *what) const
{
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    fail(-QB_ENOMEM, what);
  return s;
}

qb_cap_sel_t Env_files::open_file(char const *path) const
{
  Slots slots;
  long const r = Tavo::resolve_path_cap(_env, slots, path, unsigned(strlen(path)), 0);
  if (r < 0)
    Qb::throw_error(r == -QB_ENOENT ? r : -QB_ENOENT, path);
  return qb_cap_sel_t(r);
}

qb_umword_t Env_files::ds_size(qb_cap_sel_t ds) const
{
  int err = 0;
  qb_uint64_t const s = Tavo::Dataspace::info(ds, nullptr, &err);
  if (err < 0)
    fail(err, "dataspace size");
  return qb_umword_t(s);
}

void const *Env_files::attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) const
{
  qb_umword_t const in_page = offset & (Page - 1);
  qb_addr_t start = 0;
  qb_umword_t const len = (size + in_page + Page - 1) & ~(Page - 1);
  int r = Tavo::Rm::attach_named(_env->rm, &start, len, App_model::Search_addr | App_model::Readable,
                                 ds | QB_CAP_RIGHT_R | QB_CAP_RIGHT_S, offset - in_page, 12, QB_INVALID_CAP,
                                 "[local-ds]", 0);
  if (r < 0)
    fail(r, "ELF loader: attach temporary VMA");
  return reinterpret_cast<void const *>(uintptr_t(start + in_page));
}

void Env_files::detach_temporary(void const *addr, qb_cap_sel_t *ds) const
{
  qb_cap_sel_t client = QB_INVALID_CAP;
  int r = Tavo::Rm::detach(_env->rm, qb_addr_t(uintptr_t(addr)) & ~(Page - 1), 1, &client, Tavo::Task_cap, 2);
  if (r < 0)
    fail(r, "ELF loader: detach temporary VMA");
  if (ds)
    *ds = client;
}

qb_cap_sel_t Env_files::alloc_ds(qb_umword_t size) const
{
  qb_cap_sel_t const s = new_slot("ELF loader: could not allocate capability");
  int r = Tavo::Mem_alloc::alloc(_env->mem_alloc, long(size), s);
  if (r < 0)
    {
      Tavo::Util::cap_alloc().free(s);
      fail(r, "Loading writable ELF segment.");
    }
  return s;
}

void Env_files::copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
                        qb_umword_t size) const
{
  int r = Tavo::Dataspace::copy_in(dst, dst_offs, src, src_offs, size);
  if (r < 0)
    fail(r, "Copy-in failed.");
}

long Env_files::reserve_area(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                             unsigned char align)
{
  int r = Tavo::Rm::reserve_area(rm, start, size, flags, align);
  return r < 0 ? r : 0;
}

void Env_files::attach(qb_cap_sel_t rm, qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                       qb_umword_t flags, char const *name, unsigned char align, qb_umword_t file_offs,
                       char const *err_text)
{
  if (qb_cap_is_invalid(ds))
    flags |= App_model::Reserved;
  else
    ds |= (flags & App_model::Writable) ? QB_CAP_RIGHTS_RWS : (QB_CAP_RIGHT_R | QB_CAP_RIGHT_S);
  qb_addr_t start = addr;
  int r = Tavo::Rm::attach_named(rm, &start, size, flags, ds, ds_offs, align, QB_INVALID_CAP, name, file_offs);
  if (r < 0)
    Qb::throw_error(r, err_text);
}

} // namespace Ldr
