#pragma once
// What the program loader asks of the root task when it loads into a new task: the
// root task owns the files, the memory and the new task's region map, so it calls
// them directly. Dataspaces travel through the loader as their addresses (the root
// task's words and pointers are both 32 bits).
#include "cmdline.h"
#include "loader/app_model.h"
#include "region_map.h"

namespace Vum {

class Allocator;
class Name_space;

class Vum_app_model : public Ldr::App_model
{
public:
  enum : qb_addr_t { Utcb_area = 0xb3000000, Kip_addr = 0xaffff000 };
  enum : unsigned { Utcb_area_order = 12, Default_tavo_dbg = 2 };

  // Files are looked up in files (the root name space).
  Vum_app_model(Region_map &target, Allocator &mem, Name_space &files);

  static qb_cap_sel_t handle(Dataspace *ds) { return qb_cap_sel_t(uintptr_t(ds)); }
  static Dataspace *dataspace(qb_cap_sel_t h) { return reinterpret_cast<Dataspace *>(uintptr_t(h)); }

  qb_cap_sel_t open_file(char const *path) override;
  qb_umword_t ds_size(qb_cap_sel_t ds) override;
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) override;
  void detach_temporary(void const *, qb_umword_t) override {}
  qb_cap_sel_t alloc_ds(qb_umword_t size) override;
  void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
               qb_umword_t size) override;
  long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                         unsigned char align) override;
  void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                      qb_umword_t flags, char const *name, unsigned char align,
                      qb_umword_t file_offs, char const *err_text) override;
  bool all_segs_cow() override { return false; }

private:
  Region_map &_target;
  Allocator &_mem;
  Name_space &_files;
};

// The argument vector of a program: its path, then the words of args (white space
// separates, quotes group; an unclosed quote drops the rest). Answers argc.
// The hooks raise Qb::Runtime_error, as the loader does.
unsigned split_args(Text path, Text args, Text *argv, unsigned max);

} // namespace Vum
