#pragma once
// What the program loader asks of its target. The loader never touches the task it
// loads into: memory, files and address-space changes all go through an app model,
// so that the same loader serves a new task and the loader's own.
#include "qb/types.h"

namespace Ldr {

// What a load finds out and what the launch needs to start the program.
struct Prog_start_info
{
  enum : qb_addr_t { Base_as_linked = 0, Base_anywhere = ~qb_addr_t(0) };

  qb_addr_t entry = 0;            // for the auxiliary vector: the program's entry with an interpreter
  qb_addr_t phdrs = 0;            // program headers after relocation (0: none known)
  qb_umword_t num_phdrs = 0;
  qb_addr_t interp_base = 0;
  qb_addr_t load_base = 0;        // loader record: load base, loader flags, debug mask
  qb_umword_t ldr_flags = 0;
  qb_umword_t dbg_lvl = 0;
  qb_umword_t ex_regs_flags = 0;
  qb_addr_t base = Base_as_linked; // requested base of the image being loaded
  qb_addr_t start = 0;            // where the first thread begins
  qb_addr_t kip = 0;
  qb_addr_t utcbs_start = 0;
  unsigned utcbs_log2size = 0;
  qb_addr_t stack_top = 0;        // lowest stack address + stack size
  qb_umword_t stack_size = 0;
};

class App_model
{
public:
  // Region flags of attach_to_prog and reserve_prog_area.
  enum : qb_umword_t
  {
    Executable = 1, Writable = 2, Readable = 4, Reserved = 0x800,
    Search_addr = 0x20000, In_area = 0x40000,
  };

  Prog_start_info prog_info;

  // A dataspace of the file at path, counted; raises Element_not_found with the path.
  virtual qb_cap_sel_t open_file(char const *path) = 0;
  // The size of a dataspace in bytes (the bound every file offset is checked against).
  virtual qb_umword_t ds_size(qb_cap_sel_t ds) = 0;
  // The local address of the bytes [offset, offset + size) of ds.
  virtual void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) = 0;
  virtual void detach_temporary(void const *addr, qb_umword_t size) = 0;
  // A fresh dataspace that reads as zero.
  virtual qb_cap_sel_t alloc_ds(qb_umword_t size) = 0;
  // Raises on failure.
  virtual void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src,
                       qb_umword_t src_offs, qb_umword_t size) = 0;
  // Reserves an area in the target's region map; with Search_addr, from *start
  // upwards. Answers 0 or a negative error.
  virtual long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                                 unsigned char align) = 0;
  // Attaches ds (QB_INVALID_CAP: only reserve the range) into the target; raises
  // Runtime_error with err_text on failure.
  virtual void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds,
                              qb_umword_t ds_offs, qb_umword_t flags, char const *name,
                              unsigned char align, qb_umword_t file_offs,
                              char const *err_text) = 0;
  // True when every segment goes through the copy path.
  virtual bool all_segs_cow() = 0;
  // Take and drop a reference on a counted capability.
  virtual void take_ref(qb_cap_sel_t) {}
  virtual void release_ref(qb_cap_sel_t) {}

protected:
  ~App_model() = default;
};

} // namespace Ldr
