#pragma once
// Loads an ELF program file, held as a dataspace, into the target of an app model:
// checks the file field by field against its size, reads the program's wishes from
// its ".rotavo_elf_aux" records, places position-independent images, attaches
// read-only segments from the file and copies the others into fresh dataspaces.
// Every failure raises Qb::Runtime_error; nothing is undone here.
#include "loader/app_model.h"
#include "loader/elf.h"
#include "sys/dbg.h"

namespace Ldr {

inline constexpr char const Not_elf[] = "not an ELF binary";
inline constexpr char const Malformed_elf[] = "malformed elf file";
inline constexpr char const Bad_ex_regs_flags[] = "invalid ex_regs flags";
inline constexpr char const Attach_segment_failed[] = "attaching ELF segment";
inline constexpr char const Reserve_pie_failed[] = "Reserve PIE binary space";

class Elf_loader
{
public:
  enum : qb_addr_t { Interp_base = 0x400000, Pie_search_start = 0x70000000 };

  // Stack address and size, kernel-info-page address and ex_regs flags of the
  // program in file, stored in the app model's start information.
  virtual void read_infos(App_model &am, qb_cap_sel_t file, Qb::Dbg const &dbg);
  // Loads the program in file, holding a reference on it meanwhile.
  virtual void load_prog(App_model &am, qb_cap_sel_t file, char const *name, Qb::Dbg const &dbg);
  virtual ~Elf_loader() = default;

  // Loads one image. base (interpreter loading): where to search for a place for a
  // position-independent image, updated to where it went.
  void load(App_model &am, qb_cap_sel_t file, char const *name, qb_addr_t *base,
            bool interp, Qb::Dbg const &dbg);

  static void print_phdrs(Qb::Dbg const &dbg, Elf32_phdr const *ph, unsigned num);

private:
  struct Segment_place { qb_addr_t reloc; qb_umword_t flags; };
  static void load_segment(App_model &am, qb_cap_sel_t file, char const *name,
                           Elf32_phdr const &ph, Segment_place const &place, Qb::Dbg const &dbg);
};

} // namespace Ldr
