#pragma once
// The auxiliary vector of a started program, as the start-up reads it: a table of
// the standard types below 40, the environment record and the kernel info page of
// the system's own types, the program headers and the page size.
#include "qb/start_records.h"

namespace Tavo {

struct Aux_entry
{
  qb_umword_t type, value;
};

struct Aux_state
{
  enum : unsigned { Table_size = 40 };
  Aux_entry table[Table_size];   // indexed by type; {0, 0} for a type that did not occur
  qb_umword_t const *vector;
  Env *env;
  qb_addr_t kip;
  qb_addr_t phdr;
  unsigned phnum;
  unsigned page_size;            // 4096 when absent or 0
};

// Reads the {type, value} pairs up to type 0.
void aux_read(qb_umword_t const *auxv, Aux_state *out);
// The program's: read once by the start-up, which sets the environment and the kernel
// info page from it.
void aux_init(qb_umword_t const *auxv);
Aux_state const &aux_state();

} // namespace Tavo
