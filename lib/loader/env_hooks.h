#pragma once
// The loader hooks of an app model that runs in a program with a start environment:
// files, temporary views and new dataspaces go through Env_files, and the program's
// segments into the region map the model names (the program's own or the new task's).
#include "loader/app_model.h"
#include "loader/env_files.h"

namespace Ldr {

template <class Base>
class Env_hooks : public Base
{
public:
  qb_cap_sel_t open_file(char const *path) override { return _files.open_file(path); }
  qb_umword_t ds_size(qb_cap_sel_t ds) override { return _files.ds_size(ds); }
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) override
  { return _files.attach_temporary(ds, size, offset); }
  void detach_temporary(void const *addr, qb_umword_t) override { _files.detach_temporary(addr); }
  qb_cap_sel_t alloc_ds(qb_umword_t size) override { return _files.alloc_ds(size); }
  void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
               qb_umword_t size) override
  { _files.copy_ds(dst, dst_offs, src, src_offs, size); }

  long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                         unsigned char align) override
  { return Env_files::reserve_area(target_rm(), start, size, flags, align); }
  void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                      qb_umword_t flags, char const *name, unsigned char align,
                      qb_umword_t file_offs, char const *err_text) override
  { Env_files::attach(target_rm(), addr, size, ds, ds_offs, flags, name, align, file_offs, err_text); }

protected:
  // prefix: put before the text of every failure (see Env_files).
  Env_hooks(Tavo::Env const *env, char const *prefix) : _files(env, prefix) {}
  ~Env_hooks() = default;

  // The region map the program's segments go into; asked at every reserve and attach.
  virtual qb_cap_sel_t target_rm() const = 0;

private:
  Env_files _files;
};

} // namespace Ldr
