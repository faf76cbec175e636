// What the logging entry calls in the rest of the kernel, faked: the current
// context, the plain entry, the task's space and the system-call table.
#include "objects/syscall/sys_invoke_logged.h"
#include "entry_fakes.h"
#include "core/context.h"
#include "objects/syscall/sys_invoke.h"
#include "platform/per_cpu/current_cpu.h"

namespace Entry_fake {
Context *running = nullptr;
unsigned cpu = 0;
unsigned plain_calls = 0;
void (*on_plain)(Syscall_frame *f) = nullptr;
}

Context *current() { return Entry_fake::running; }
Cpu_number current_cpu() { return Cpu_number(Entry_fake::cpu); }

void sys_invoke_object(Syscall_frame *f)
{
  ++Entry_fake::plain_calls;
  if (Entry_fake::on_plain)
    Entry_fake::on_plain(f);
}

// Tasks without a capability table: every capability selector names nothing.
Space *Space::of(Context const *) { return nullptr; }
Kobject_iface *(*Sys_invoke_hooks::own_thread)(Context *self) = nullptr;

namespace Syscall {
Entry volatile table[Num_calls];
}
Syscall::Fast_entry volatile syscall_fast_entry = Syscall::no_fast_entry;
// No trap entry to rewrite on the host: the record alone.
void Syscall::set_fast_entry(Fast_entry f) { syscall_fast_entry = f; }
void sys_invoke_fast(Mword, Trap_state *, Mword, Mword) {}
