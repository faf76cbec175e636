// The first thread's thread-local storage: one block of start-up memory (taken from
// the memory allocator and the region map before any allocator of the program
// exists) holding the thread control block and the TLS block behind it, and the
// thread register pointed at the control block.
#include "tls_setup.h"
#include <stdint.h>
#include <string.h>
#include "aux.h"
#include "ipc/clients.h"
#include "posix/start.h"
#include "sys/env.h"
#include "sys/sys.h"

namespace Tavo {

namespace {

struct Phdr
{
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};
enum : uint32_t { Pt_tls = 7 };
enum : unsigned { Dtv_slots = 62, Page = 4096 };
enum : qb_umword_t { Attach_search_rw = 0x20006, Map_rw = 5 };

// The dynamic-thread vector of the first thread: module 1 is the program.
qb_umword_t main_dtv[Dtv_slots];
Tls_info tls_info;

} // namespace

qb_addr_t alloc_startup_memory(size_t size)
{
  Env *e = env();
  if (!e || qb_cap_is_invalid(e->mem_alloc) || qb_cap_is_invalid(e->rm))
    return 0;
  qb_cap_sel_t const slot = qb_cap_sel(e->first_free_cap++);
  size = (size + Page - 1) & ~size_t(Page - 1);
  if (Mem_alloc::alloc(e->mem_alloc, long(size), slot, 0, 0) < 0)
    return 0;
  qb_addr_t start = 0;
  if (Rm::attach_named(e->rm, &start, qb_umword_t(size), Attach_search_rw, slot | Map_rw, 0, 12, QB_INVALID_CAP,
                       nullptr, 0) < 0)
    return 0;
  return start;
}

Tls_info const &tls() { return tls_info; }

void *setup_tls(size_t cb_size, size_t cb_align, void *fallback)
{
  Aux_state const &a = aux_state();
  Phdr const *ph = reinterpret_cast<Phdr const *>(a.phdr);
  Phdr tmpl{};
  for (unsigned i = 0; ph && i < a.phnum; ++i)
    if (ph[i].type == Pt_tls)
      tmpl = ph[i];
  if (tmpl.type != Pt_tls)
    return nullptr;
  Tls_layout const l = tls_layout(0, cb_size, cb_align, tmpl.align, tmpl.memsz);
  qb_addr_t const block = alloc_startup_memory(l.block_size);
  // Without start-up memory (the root task has no region map) the block that the
  // linker reserved serves: it holds the same layout.
  char *const tcb = block ? reinterpret_cast<char *>(tls_layout(block, cb_size, cb_align, tmpl.align, tmpl.memsz).tcb)
                          : static_cast<char *>(fallback);
  cb_size = l.cb_size;
  char *const data = tcb + cb_size;
  if (tmpl.filesz)
    memcpy(data, reinterpret_cast<void const *>(uintptr_t(tmpl.vaddr)), tmpl.filesz);
  memset(data + tmpl.filesz, 0, tmpl.memsz - tmpl.filesz);
  main_dtv[0] = 1;
  main_dtv[1] = qb_umword_t(reinterpret_cast<uintptr_t>(data));
  reinterpret_cast<qb_umword_t *>(tcb)[0] = qb_umword_t(reinterpret_cast<uintptr_t>(main_dtv));
  tls_info = Tls_info{ cb_size, tmpl.memsz, l.align, tmpl.vaddr, tmpl.filesz };
  qb_tls_set(QB_INVALID_CAP, tcb);
  return tcb;
}

} // namespace Tavo
