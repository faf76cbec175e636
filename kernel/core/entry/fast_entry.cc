// The trap entry calls the IPC fast path by a direct branch, which costs every
// system call two loads less than a call through a pointer. Installing an entry
// rewrites that branch; the pointer stays as the record of what is installed.
#include "core/entry/syscall.h"
#include "platform/cache.h"
#include "platform/kassert.h"
#include "platform/kmem.h"

// The branch-and-link in hyp_trap_entry, and where it goes while nothing is installed.
extern "C" Mword syscall_fast_call[];
extern "C" void syscall_fast_none(Mword, Trap_state *, Mword, Mword);

namespace {

// ARM "bl target" placed at insn.
Mword branch_and_link(Address insn, Address target)
{
  enum : Mword { Bl = 0xeb000000, Offset_mask = 0x00ffffff };
  return Bl | (((target - (insn + 8)) >> 2) & Offset_mask);
}

// Kernel text is written through the direct map's alias of its page, then made
// visible to instruction fetches (the I-cache invalidation takes the branch
// predictors with it).
void write_text_word(Mword *insn, Mword value)
{
  Address a = reinterpret_cast<Address>(insn);
  Unsigned64 phys = Kmem::virt_to_phys(a);
  Address alias = phys != Kmem::No_phys ? Kmem::phys_to_virt(phys) : Kmem::No_virt;
  auto *w = reinterpret_cast<Mword volatile *>(alias != Kmem::No_virt ? alias : a);
  *w = value;
  Cache::clean_range(Address(w) & ~Address(63), (Address(w) | 63) + 1);
  Cache::clean_range(a & ~Address(63), (a | 63) + 1);
  Cache::inv_icache();
}

} // namespace

void Syscall::set_fast_entry(Fast_entry f)
{
  Address target = f == no_fast_entry ? reinterpret_cast<Address>(syscall_fast_none)
                                      : reinterpret_cast<Address>(f);
  // The kernel is ARM code throughout: a plain bl reaches it.
  kassert(!(target & 1));
  syscall_fast_entry = f;
  write_text_word(syscall_fast_call, branch_and_link(reinterpret_cast<Address>(syscall_fast_call), target));
}
