// "z": a thread's UTCB and vCPU state; "ls": the sender list of a thread or gate,
// or of every thread and gate that has senders.
#include "core/ipc/prio_list.h"
#include "core/thread.h"
#include "core/thread_state.h"
#include "core/vcpu/vcpu_state.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/views/kinfo_text.h"
#include "debugger/views/sender_view.h"
#include "debugger/views/thread_info.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/ipc/thread_object.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

namespace {

typedef unsigned long ul;
using Thread_info::thread_of;

Ipc_gate *gate_of(Kobject_debug_entry const *e)
{
  return e ? kobject_cast<Ipc_gate>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e)))
           : nullptr;
}

} // namespace

void Telv_sender_view::utcb_and_vcpu(Thread_object *t, char const *e)
{
  Telv::printf("\nUtcb-addr: %p%s", reinterpret_cast<void *>(t->utcb_kernel()), e);
  if (t->utcb_kernel())
    {
      static char text[8192];
      String_buffer b(text, sizeof(text));
      Kinfo_text::utcb_print(b, reinterpret_cast<Mword const *>(t->utcb_kernel()), e);
      Telv::puts(text);
    }
  if (!(t->state(false) & Thread_vcpu_enabled) || !t->vcpu_state())
    return;
  Telv::printf("%sVcpu-state-addr: %p%s", e, reinterpret_cast<void *>(t->vcpu_state()), e);
  Telv::printf("state: %x    saved-state:  %x  sticky: %x%s",
               unsigned(t->vcpu_word<uint16_t>(Vcpu_state::State)),
               unsigned(t->vcpu_word<uint16_t>(Vcpu_state::Saved_state)),
               unsigned(t->vcpu_word<uint16_t>(Vcpu_state::Sticky)), e);
  Trap_state const *f = reinterpret_cast<Trap_state const *>(t->vcpu_state() + Vcpu_state::Saved_frame);
  Telv::printf("entry_sp = %lx    entry_ip = %lx  sp = %lx%s",
               ul(t->vcpu_word<Mword>(Vcpu_state::Entry_sp)),
               ul(t->vcpu_word<Mword>(Vcpu_state::Entry_ip)), ul(f->usp), e);
  f->dump();
}

namespace {

// The list's senders by priority group: "%02x: " and the senders' ids.
void senders(char const *kind, Mword id, Prio_list const *list, char const *e)
{
  Telv::printf("%s (%lx): ", kind, ul(id));
  Prio_list_elem const *s = list->first();
  if (!s)
    {
      Telv::printf("Nothing in sender list%s", e);
      return;
    }
  enum : unsigned { Max_shown = 4096 };
  int prio = -1;
  bool first = true;
  for (unsigned n = 0; s && n < Max_shown; s = Prio_list::next_in_order(s), ++n)
    {
      if (int(s->prio()) != prio)
        {
          if (prio >= 0)
            Telv::puts(e);
          prio = int(s->prio());
          Telv::printf("%02x: ", unsigned(prio));
          first = true;
        }
      Mword sid = Kobject_debug_entry::id_of_address(reinterpret_cast<Address>(s));
      Telv::printf("%s %lx", first ? "" : ",", ul(sid));
      first = false;
    }
  Telv::puts(e);
}

} // namespace

bool Telv_sender_view::sender_list(Kobject_debug_entry const *d, bool only_busy, char const *e)
{
  if (Thread_object *t = thread_of(d))
    {
      if (!only_busy || !t->sender_list()->empty())
        senders("Thread", d->dbg_id(), t->sender_list(), e);
      return true;
    }
  if (Ipc_gate *g = gate_of(d))
    {
      if (!only_busy || !g->waiters()->empty())
        senders("Ipc_gate", d->dbg_id(), g->waiters(), e);
      return true;
    }
  return false;
}

namespace {

using Telv_sender_view::sender_list;
using Telv_sender_view::utcb_and_vcpu;

// An "INFO" command on one kernel object, which its argument (%q) names.
class Object_info_module : public Telv_module
{
public:
  explicit Object_info_module(Cmd const &cmd) : Telv_module("INFO"), _cmd(&cmd) {}
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return _cmd; }

private:
  Cmd const *_cmd;
};

Kobject_debug_entry *utcb_object;
Telv_module::Cmd const utcb_cmd = { 0, "z", "z", "%q", "z<thread>\tshow UTCB and vCPU state", &utcb_object };

class Utcb_module : public Object_info_module
{
public:
  Utcb_module() : Object_info_module(utcb_cmd) {}
  int action(int, void *&, char const *&, int &) override
  {
    if (Thread_object *t = thread_of(utcb_object))
      utcb_and_vcpu(t, "\n");
    else
      Telv::puts(" Invalid thread");
    return Done;
  }
};

Kobject_debug_entry *sender_list_object;
Telv_module::Cmd const sender_list_cmd = { 0, "ls", "senderlist", "%q", "senderlist\tshow sender-list of thread",
                                           &sender_list_object };

class Sender_list_module : public Object_info_module
{
public:
  Sender_list_module() : Object_info_module(sender_list_cmd) {}
  int action(int, void *&, char const *&, int &) override
  {
    Telv::putchar('\n');
    if (sender_list_object && sender_list(sender_list_object, false, "\n"))
      return Done;
    for (Kobject_debug_entry const *d = Kobject_debug_entry::first(); d; d = d->next())
      sender_list(d, true, "\n");
    return Done;
  }
};

Static_object<Utcb_module> utcb_module;
Static_object<Sender_list_module> sender_list_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  utcb_module.construct();
  sender_list_module.construct();
}
