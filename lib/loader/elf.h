#pragma once
// The parts of a 32-bit ELF file the program loader reads: the file header and the
// program headers. Only little-endian ARM files are loaded.
#include "qb/types.h"

namespace Ldr {

struct Elf32_ehdr
{
  unsigned char ident[16];
  unsigned short type;
  unsigned short machine;
  qb_umword_t version;
  qb_umword_t entry;
  qb_umword_t phoff;
  qb_umword_t shoff;
  qb_umword_t flags;
  unsigned short ehsize;
  unsigned short phentsize;
  unsigned short phnum;
  unsigned short shentsize;
  unsigned short shnum;
  unsigned short shstrndx;

  enum : unsigned short { Et_exec = 2, Et_dyn = 3, Em_arm = 40 };
  enum : unsigned char { Class_32 = 1, Data_lsb = 1 };

  // Magic, 32-bit, little-endian, ARM.
  bool is_accepted() const
  {
    return ident[0] == 0x7f && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F'
           && ident[4] == Class_32 && ident[5] == Data_lsb && machine == Em_arm;
  }
  bool is_dyn() const { return type == Et_dyn; }
};
static_assert(sizeof(Elf32_ehdr) == 52);

struct Elf32_phdr
{
  qb_umword_t type;
  qb_umword_t offset;
  qb_umword_t vaddr;
  qb_umword_t paddr;
  qb_umword_t filesz;
  qb_umword_t memsz;
  qb_umword_t flags;
  qb_umword_t align;

  enum : qb_umword_t
  {
    Pt_null = 0, Pt_load = 1, Pt_dynamic = 2, Pt_interp = 3, Pt_note = 4, Pt_shlib = 5,
    Pt_phdr = 6, Pt_tls = 7, Pt_num = 8,
  };
  enum : qb_umword_t { Pf_x = 1, Pf_w = 2, Pf_r = 4 };
};
static_assert(sizeof(Elf32_phdr) == 32);

// The name of a program-header type, or null when it has none.
char const *phdr_type_name(qb_umword_t type);

} // namespace Ldr
