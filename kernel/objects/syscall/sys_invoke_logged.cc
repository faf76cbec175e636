// The kernel's side of IPC and page-fault logging: the current context, the
// trace buffer and the debugger's direct-log hook behind the environment that
// Ipc_log's decisions and records are written against.
#include "objects/syscall/sys_invoke_logged.h"
#include "core/context.h"
#include "debugger/telv.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/base/kobject_iface.h"
#include "objects/syscall/sys_invoke.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/proc.h"

namespace {

Mword no_dbg_id(Context const *) { return Ipc_log::No_id; }
Kobject_iface *no_reply_partner(Context *) { return nullptr; }

Mword dbg_id_of(Kobject_iface const *o)
{
  if (!o)
    return Ipc_log::No_id;
  Kobject_debug_entry const *d = o->dbg_info();
  return d ? d->dbg_id() : Ipc_log::No_id;
}

// What both record writers need of the kernel.
struct Kernel_log_env
{
  Context *self;

  unsigned cpu() const { return current_cpu().value(); }
  Tb_entry *new_entry() const { return Telv_tbuf::new_entry(); }
  // Without a debugger there is nobody to print to.
  void direct_log(Tb_entry *e, char const *what) const
  {
    if (auto hook = Telv::direct_log)
      hook(e, what);
  }
  Unsigned64 now_us() const { return Telv::clock_us(); }
  Mword self_id() const { return Syscall_logging::context_dbg_id(self); }
};

struct Kernel_ipc_env : Kernel_log_env
{
  Mword task_id() const { return Syscall_logging::task_dbg_id(self); }
  Mword object_id(Mword sel) const
  {
    if (sel & QB_OP_REPLY)
      return dbg_id_of(Syscall_logging::reply_partner(self));
    return dbg_id_of(sys_invoke_find(self, sel).obj);
  }
  Mword user_pc() const { return self->regs()->pc; }
  Mword ctx() const { return reinterpret_cast<Mword>(self); }
  qb_utcb_t *utcb() const { return reinterpret_cast<qb_utcb_t *>(self->utcb_kernel()); }
  void invoke(Syscall_frame *f) const { sys_invoke_object(f); }
};

struct Kernel_pf_env : Kernel_log_env
{
  Mword space() const { return self->space_word(); }
  Proc::Status irq_save() const { return Proc::cli_save(); }
  void irq_restore(Proc::Status s) const { Proc::sti_restore(s); }
};

} // namespace

Mword (*Syscall_logging::context_dbg_id)(Context const *c) = no_dbg_id;
Mword (*Syscall_logging::task_dbg_id)(Context const *c) = no_dbg_id;
Kobject_iface *(*Syscall_logging::reply_partner)(Context *c) = no_reply_partner;

void Syscall_logging::set(bool on)
{
  // Logged calls take the general path, the fast one would pass the log by.
  Syscall::set_fast_entry(on ? Syscall::no_fast_entry : sys_invoke_fast);
  Syscall::table[Syscall::Invoke] = on ? sys_invoke_object_logged : sys_invoke_object;
}

void sys_invoke_object_logged(Syscall_frame *f)
{
  Kernel_ipc_env env{ { current() } };
  Ipc_log::invoke_logged(env, Telv::ipc_log, f);
}

void log_page_fault(Context *ctx, Mword pfa, Mword err, Mword pc)
{
  // The restriction and the space are the current context's, as the page-fault
  // path runs in the faulting thread.
  Kernel_pf_env env{ { current() } };
  Ipc_log::log_page_fault(env, Telv::pf_log, reinterpret_cast<Mword>(ctx), pfa, err, pc);
}
