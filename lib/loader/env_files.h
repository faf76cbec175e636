#pragma once
// The loader hooks that every app model built on a start environment shares: files
// from its name spaces, temporary views in its region map, new dataspaces from its
// memory allocator. Failures throw Qb::Runtime_error with the text behind `prefix`
// (the program's own, such as "tavo_itas: ", or "").
#include "qb/start_records.h"

namespace Ldr {

class Env_files
{
public:
  Env_files(Tavo::Env const *env, char const *prefix) : _env(env), _prefix(prefix) {}

  qb_cap_sel_t open_file(char const *path) const;
  qb_umword_t ds_size(qb_cap_sel_t ds) const;
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) const;
  // ds, when given: the dataspace the region held, for the caller to drop.
  void detach_temporary(void const *addr, qb_cap_sel_t *ds = nullptr) const;
  qb_cap_sel_t alloc_ds(qb_umword_t size) const;
  void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
               qb_umword_t size) const;

  // Reserves an area in the region map rm; answers 0 or a negative error.
  static long reserve_area(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                           unsigned char align);
  // Attaches ds (QB_INVALID_CAP: only reserves the range) at addr in rm, readable and
  // shared, writable with the Writable flag; throws with err_text on failure.
  static void attach(qb_cap_sel_t rm, qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds,
                     qb_umword_t ds_offs, qb_umword_t flags, char const *name, unsigned char align,
                     qb_umword_t file_offs, char const *err_text);

  // A free capability slot of the program's allocator; throws with `what` when none.
  qb_cap_sel_t new_slot(char const *what) const;
  [[noreturn]] void fail(long err, char const *what) const;

private:
  Tavo::Env const *_env;
  char const *_prefix;
};

} // namespace Ldr
