// The program's records for a loader (read-only section ".rotavo_elf_aux").
#include <stdint.h>

namespace {

struct Elf_aux
{
  uint32_t type;
  uint32_t length;
  uint32_t value;
};

enum : uint32_t { Aux_kip_addr = 4 };

[[gnu::used, gnu::section(".rotavo_elf_aux")]]
Elf_aux const kip_addr{ Aux_kip_addr, sizeof(Elf_aux), 0xaffff000 };

} // namespace
