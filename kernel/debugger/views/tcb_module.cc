// "t": the control block of the current thread, of the thread with a given id, or
// ("ta") of the thread object at a kernel address, which must be one.
#include "core/context.h"
#include "core/sched/sched_context.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_entry_frame.h"
#include "debugger/telv_module.h"
#include "debugger/views/thread_text.h"
#include "objects/base/kobject.h"
#include "objects/ipc/thread_object.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

namespace {

typedef unsigned long ul;

Thread_object *thread_of(Kobject_debug_entry const *e)
{
  return e ? kobject_cast<Thread_object>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e)))
           : nullptr;
}

Mword tpidr(bool user_ro)
{
  Mword v;
  if (user_ro)
    asm volatile("mrc p15, 0, %0, c13, c0, 3" : "=r"(v));
  else
    asm volatile("mrc p15, 0, %0, c13, c0, 2" : "=r"(v));
  return v;
}

// The registers the CPU entered the debugger with: those of the thread current there.
void entry_registers(Trap_state const *ts)
{
  enum : Mword { Mode_mask = 0x1f, Mode_hyp = 26 };
  Telv::printf("Regs (before debug entry from %s mode):\n",
               (ts->psr & Mode_mask) == Mode_hyp ? "kernel" : "user");
  Mword const *r = ts->r;
  Telv::printf(" r0 %08lx %08lx %08lx %08lx\n r4 %08lx %08lx %08lx %08lx\n"
               " r8 %08lx %08lx %08lx %08lx\nr12 %08lx ",
               ul(r[0]), ul(r[1]), ul(r[2]), ul(r[3]), ul(r[4]), ul(r[5]), ul(r[6]), ul(r[7]),
               ul(r[8]), ul(r[9]), ul(r[10]), ul(r[11]), ul(r[12]));
  Telv::printf("%08lx %08lx %s%08lx\033[m\npsr=%08lx tpidr: urw=%08lx uro=%08lx\n", ul(ts->usp),
               ul(ts->ulr), "\033[36;1m", ul(ts->pc), ul(ts->psr), ul(tpidr(false)),
               ul(tpidr(true)));
}

void show(Context *t, Kobject_debug_entry const *e)
{
  if (e)
    Telv::printf("\nthread  : %3lx", ul(e->dbg_id()));
  else
    Telv::printf("\nthread  : ---");
  Telv::printf(" <%p> \tCPU: %u:%u \tprio: %02x\n", static_cast<void *>(t),
               unsigned(t->home_cpu().value()), unsigned(t->get_cpu().value()),
               t->sched() ? t->sched()->prio() : 0u);
  char text[160];
  String_buffer b(text, sizeof(text));
  Thread_text::state_text(b, t->state(false), 0, 0, 119);
  Telv::printf("state   : %03lx %s\n", ul(t->state(false)), text);
  if (t == ::current())
    if (Trap_state const *ts = Telv::entry_frame(0))
      entry_registers(ts);
}

void show(Thread_object *t)
{
  show(static_cast<Thread *>(t), t->dbg_info());
}

class Tcb_module : public Telv_module
{
public:
  Tcb_module() : Telv_module("INFO") {}

  int action(int, void *&args, char const *&fmt, int &next_char) override
  {
    if (fmt == object_fmt || fmt == address_fmt)
      {
        // An address must lie in a thread object: anything else is never followed.
        Kobject_debug_entry *e = fmt == object_fmt ? object
                                 : Kobject_debug_entry::find_by_address(Address(address));
        if (Thread_object *t = thread_of(e))
          show(t);
        else
          Telv::puts("\nNot a thread");
        return Done;
      }
    switch (letter)
      {
      case '\n': case '\r': case ' ':
        show(::current(), Kobject_debug_entry::find_by_address(
                              reinterpret_cast<Address>(::current())));
        return Done;
      case 'a':
        fmt = address_fmt;
        args = &address;
        return More_input;
      default:
        next_char = letter;
        fmt = object_fmt;
        args = &object;
        return More_input_keep;
      }
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static char letter;
  static Kobject_debug_entry *object;
  static Mword address;
  static char const object_fmt[], address_fmt[];
  static Cmd const table[1];
};

char Tcb_module::letter;
Kobject_debug_entry *Tcb_module::object;
Mword Tcb_module::address;
char const Tcb_module::object_fmt[] = "%q";
char const Tcb_module::address_fmt[] = " tcb=%x => ";

Telv_module::Cmd const Tcb_module::table[1] = {
  { 0, "t", "tcb", "%C", "t[<threadid>]\tshow current/given thread control block (TCB)", &letter },
};

Static_object<Tcb_module> tcb_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { tcb_module.construct(); }
