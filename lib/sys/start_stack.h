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
