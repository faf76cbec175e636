#pragma once
// What a started program finds on its initial stack (the environment record, the
// initial-capability table, the loader record, reached through the auxiliary vector),
// and the records by which a program file tells the loader where it wants its stack
// and the kernel info page. These pass between separately built programs: every field
// is a 32-bit little-endian word at a fixed place.
#include "qb/defs.h"
#include "qb/types.h"

// The system's own auxiliary-vector types, beside the standard ones.
#define AT_TAVO_AUX 0xf0
#define AT_TAVO_ENV 0xf1
#define AT_TAVO_KIP 0xf2

// Program-header types: the segment that holds ".rotavo_elf_aux", and one that is only
// named when program headers are printed.
#define QB_AUX 0x60000014u
#define QB_STACK 0x60000012u

#ifdef __cplusplus
namespace Tavo {

// Capability slots every started task has (as selectors).
enum Std_cap : qb_cap_sel_t
{
  Task_cap = 0x1000,          // slot 1, the task itself
  Factory_cap = 0x2000,
  Main_thread_cap = 0x3000,
  Log_cap = 0x5000,
  Scheduler_cap = 0x7000,
  Rm_cap = 0x10000,
  Mem_alloc_cap = 0x11000,
  Parent_cap = 0x13000,
  Kip_ds_cap = 0x14000,       // the kernel info page's dataspace
  Dbg_events_cap = 0x15000,   // only when the starting program supplies one
  First_initial_cap = 0x16000,
};

// The environment record.
struct Env
{
  qb_cap_sel_t parent;
  qb_cap_sel_t rm;
  qb_cap_sel_t mem_alloc;
  qb_cap_sel_t log;
  qb_cap_sel_t main_thread;
  qb_cap_sel_t factory;
  qb_cap_sel_t scheduler;
  qb_cap_sel_t itas;              // QB_INVALID_CAP until the in-task runtime fills it
  qb_cap_sel_t dbg_events;        // QB_INVALID_CAP without a debug-event capability
  qb_umword_t first_free_cap;     // an index, not a selector
  qb_umword_t utcb_area;          // memory flexpage of the UTCB area
  qb_addr_t first_free_utcb;      // the first UTCB not taken by the first thread
  qb_addr_t caps;                 // address of the initial-capability table

  enum : qb_umword_t { Utcb_size = 0x200 };
};
static_assert(sizeof(Env) == 13 * 4);
static_assert(__builtin_offsetof(Env, parent) == 0 * 4);
static_assert(__builtin_offsetof(Env, rm) == 1 * 4);
static_assert(__builtin_offsetof(Env, mem_alloc) == 2 * 4);
static_assert(__builtin_offsetof(Env, log) == 3 * 4);
static_assert(__builtin_offsetof(Env, main_thread) == 4 * 4);
static_assert(__builtin_offsetof(Env, factory) == 5 * 4);
static_assert(__builtin_offsetof(Env, scheduler) == 6 * 4);
static_assert(__builtin_offsetof(Env, itas) == 7 * 4);
static_assert(__builtin_offsetof(Env, dbg_events) == 8 * 4);
static_assert(__builtin_offsetof(Env, first_free_cap) == 9 * 4);
static_assert(__builtin_offsetof(Env, utcb_area) == 10 * 4);
static_assert(__builtin_offsetof(Env, first_free_utcb) == 11 * 4);
static_assert(__builtin_offsetof(Env, caps) == 12 * 4);

// One entry of the initial-capability table. The table ends with an entry whose flags
// word is all ones (its selector is QB_INVALID_CAP, its name undefined); it is found by
// the flags, not by the selector.
struct Env_cap_entry
{
  enum : qb_umword_t { Name_len = 16, End_flags = 0xffffffffu };

  qb_cap_sel_t cap;
  qb_umword_t flags;
  char name[Name_len];    // NUL-padded; a name of exactly 16 bytes has no NUL

  bool is_end() const { return flags == End_flags; }
};
static_assert(sizeof(Env_cap_entry) == 24);
static_assert(__builtin_offsetof(Env_cap_entry, flags) == 4);
static_assert(__builtin_offsetof(Env_cap_entry, name) == 8);

// The loader record, for the in-task runtime.
struct Aux
{
  enum : qb_umword_t
  {
    // Loader flags the in-task runtime's loader acts on.
    Eager_map = 0x1, All_segs_cow = 0x2, Pinned_segs = 0x4,
    // Load bases: as linked, or anywhere for a position-independent program; any other
    // value is added to every address of a position-independent program.
    Load_as_linked = 0, Load_anywhere = 0xffffffffu,
  };

  qb_addr_t binary;       // the program path: address of the first argument string
  qb_cap_sel_t kip_ds;    // Kip_ds_cap
  qb_umword_t dbg_lvl;    // debug mask of the in-task runtime
  qb_umword_t ldr_flags;
  qb_umword_t base_addr;
};
static_assert(sizeof(Aux) == 5 * 4);
static_assert(__builtin_offsetof(Aux, kip_ds) == 1 * 4);
static_assert(__builtin_offsetof(Aux, dbg_lvl) == 2 * 4);
static_assert(__builtin_offsetof(Aux, ldr_flags) == 3 * 4);
static_assert(__builtin_offsetof(Aux, base_addr) == 4 * 4);

// A record of ".rotavo_elf_aux": type, its length in bytes, then its values. Records
// have different lengths (the address range takes two values); the next record begins
// length bytes further, and type 0 or the end of the segment ends the sequence.
struct Elf_aux
{
  enum Type : qb_umword_t
  {
    End = 0,
    Reserve_range = 1,   // start, inclusive end: kept free in the task's region map
    Stack_size = 2,      // default 0x100000
    Stack_addr = 3,      // lowest stack address, default 0x80000000
    Kip_addr = 4,        // default: the loader's own choice
    Ex_regs_flags = 5,   // flags of the first thread's ex_regs: only bits 24 and 25
  };
  enum : qb_umword_t { Default_stack_size = 0x100000, Default_stack_addr = 0x80000000u,
                       Ex_regs_flags_allowed = 0x3000000, Default_ex_regs_flags = 0x1000000 };

  qb_umword_t type;
  qb_umword_t length;
  qb_umword_t value;
};
static_assert(sizeof(Elf_aux) == 12);

// The two-value record of type Reserve_range.
struct Elf_aux_range
{
  qb_umword_t type;
  qb_umword_t length;
  qb_addr_t start;
  qb_addr_t end;
};
static_assert(sizeof(Elf_aux_range) == 16);

} // namespace Tavo
#endif
