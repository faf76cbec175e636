// The records every program carries for a loader (section ".rotavo_elf_aux", under
// its own program header): the kernel info page's address in the task. Linked into
// each program as an object of its own, so that no program can lose it.
#include "qb/start_records.h"

namespace {

[[gnu::used, gnu::section(".rotavo_elf_aux")]]
Tavo::Elf_aux const kip_addr{ Tavo::Elf_aux::Kip_addr, sizeof(Tavo::Elf_aux), 0xaffff000 };

} // namespace
