#pragma once
// The runtime's loader hooks: it loads the application into its own task, so files,
// memory and address-space changes go through the task's region map, allocator and
// name spaces (the capabilities of its start environment).
#include "loader/app_model.h"
#include "loader/env_files.h"
#include "qb/start_records.h"

namespace Itas {

class App_model : public Ldr::App_model
{
public:
  explicit App_model(Tavo::Env const *env, qb_umword_t ldr_flags) : _env(env), _ldr_flags(ldr_flags) {}

  qb_cap_sel_t open_file(char const *path) override;
  qb_umword_t ds_size(qb_cap_sel_t ds) override;
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) override;
  void detach_temporary(void const *addr, qb_umword_t size) override;
  qb_cap_sel_t alloc_ds(qb_umword_t size) override;
  void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
               qb_umword_t size) override;
  long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                         unsigned char align) override;
  void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                      qb_umword_t flags, char const *name, unsigned char align,
                      qb_umword_t file_offs, char const *err_text) override;
  bool all_segs_cow() override { return _ldr_flags & Tavo::Aux::All_segs_cow; }

private:
  Ldr::Env_files files() const { return Ldr::Env_files(_env, "tavo_itas: "); }

  Tavo::Env const *_env;
  qb_umword_t _ldr_flags;
};

} // namespace Itas
