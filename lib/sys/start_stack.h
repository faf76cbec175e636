#pragma once
// The initial stack of a started program: the reader every program's start-up runs,
// and the writer a loader builds it with (from the top of the stack region down).
#include "qb/start_records.h"

namespace Tavo {

// Standard auxiliary-vector types the loaders write.
enum Aux_type : qb_umword_t
{
  At_null = 0, At_phdr = 3, At_phnum = 5, At_pagesz = 6, At_base = 7, At_entry = 9,
  At_uid = 11, At_euid = 12, At_gid = 13, At_egid = 14,
  At_tavo_aux = AT_TAVO_AUX, At_tavo_env = AT_TAVO_ENV, At_tavo_kip = AT_TAVO_KIP,
};

// What the start-up finds on an initial stack.
struct Start_info
{
  int argc;
  char **argv;
  char **envp;
  qb_umword_t *auxv;       // {type, value} pairs ending in {0, 0}
  Env *env;
  Aux *aux;
  qb_addr_t kip;
};

// Reads the initial stack that sp points at (argc first); false when the vectors do
// not end inside limit words.
bool parse_initial_stack(qb_umword_t *sp, Start_info *out, unsigned limit = 16384);

} // namespace Tavo

namespace Tavo {

// What a loader puts on a new program's initial stack.
struct Start_stack_input
{
  char const *const *args;       // args[0]: the program path
  unsigned num_args;
  char const *const *envs;
  unsigned num_envs;
  Env_cap_entry const *caps;     // the initial capabilities, without the terminator
  unsigned num_caps;
  Env env;                       // word 12 (caps) is filled in
  Aux aux;                       // word 0 (binary) is filled in
  qb_addr_t kip;
  qb_addr_t phdr;                // with phnum != 0: the program headers after relocation
  unsigned phnum;
  bool has_interp;               // with an interpreter: the entry and its base
  qb_addr_t entry;
  qb_addr_t interp_base;
};

// Builds the initial stack in buf, the local view of the stack region whose end (the
// highest address + 1) is top in the started task. Answers 0 and the task's stack
// pointer (at argc), or -12 when the region is too small.
int write_initial_stack(void *buf, unsigned size, qb_addr_t top, Start_stack_input const &in,
                        qb_addr_t *sp);

// The records of a program's ".rotavo_elf_aux" segment that a loader acts on.
struct Elf_aux_values
{
  enum : unsigned { Max_ranges = 8 };
  qb_umword_t stack_size = Elf_aux::Default_stack_size;
  qb_addr_t stack_addr = Elf_aux::Default_stack_addr;
  bool has_kip_addr = false;
  qb_addr_t kip_addr = 0;
  qb_umword_t ex_regs_flags = Elf_aux::Default_ex_regs_flags;
  unsigned num_ranges = 0;
  qb_addr_t range_start[Max_ranges];
  qb_addr_t range_end[Max_ranges];
};

// Reads the records of a segment of size bytes. A record must be at least 8 bytes
// long, a multiple of 4 and lie inside the segment: otherwise -22 (the loader reports
// Elf_aux_malformed). Ex_regs flags outside bits 24-25 give -22 as well (the loader
// reports Elf_aux_bad_flags); more ranges than Max_ranges give -34.
int read_elf_aux(void const *seg, unsigned size, Elf_aux_values *out);
inline constexpr char const Elf_aux_malformed[] = "malformed elf file";
inline constexpr char const Elf_aux_bad_flags[] = "invalid ex_regs flags";

} // namespace Tavo
