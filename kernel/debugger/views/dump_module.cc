// "d": the task/address input, then the memory dump at that place.
#include "core/context.h"
#include "debugger/telv_core.h"
#include "debugger/telv_memory.h"
#include "debugger/telv_module.h"
#include "debugger/views/dump_view.h"
#include "objects/base/kobject.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

bool is_hex(int c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Dump_module : public Telv_module
{
public:
  Dump_module() : Telv_module("INFO") {}

  int action(int, void *&args, char const *&fmt, int &) override
  {
    if (fmt == table[0].format)
      reset();
    else if (fmt == task_fmt || fmt == task_after_addr_fmt)
      {
        Task *t = task ? kobject_cast<Task>(Kobject::from_dbg(task)) : nullptr;
        if (!t)
          {
            Telv::puts(" invalid task");
            return Done;
          }
        task_given = true;
        space = reinterpret_cast<Mword>(static_cast<Space *>(t));
        return ask(args, fmt, addr_fmt, &letter);
      }
    return next_letter(args, fmt);
  }

  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  void reset()
  {
    task = nullptr;
    task_given = false;
    addr_asked = false;
    Space *s = Space::of(::current());
    space = reinterpret_cast<Mword>(s);
    address = ~Address(0);
  }

  int ask(void *&args, char const *&fmt, char const *next, void *buf)
  {
    if (next == addr_fmt)
      addr_asked = true;
    fmt = next;
    args = buf;
    return More_input;
  }

  int next_letter(void *&args, char const *&fmt)
  {
    int c = letter;
    if (c == 't')
      return ask(args, fmt, addr_asked ? task_after_addr_fmt : task_fmt, &task);
    if (c == 'p')
      {
        space = Telv_address::Physical;
        Telv::puts(" [phys-mem]");
        return ask(args, fmt, addr_fmt, &letter);
      }
    if (is_hex(c))
      {
        Unsigned64 v;
        if (!Telv::read_number(&v, 8, 16, c))
          return Aborted;
        address = Address(v);
      }
    else if (c != '\n' && c != '\r' && c != ' ')
      return ask(args, fmt, again_fmt, &letter);
    show();
    return Done;
  }

  void show()
  {
    if (!task_given && address == ~Address(0) && space != Telv_address::Physical)
      {
        space = Telv_address::Kernel;
        address = 0;
      }
    if (address == ~Address(0))
      address = 0;
    Telv_dump::open(space, address, 0);
  }

  static char letter;
  static Kobject_debug_entry *task;
  static bool task_given, addr_asked;
  static Mword space;
  static Address address;
  static char const addr_fmt[], task_fmt[], task_after_addr_fmt[], again_fmt[];
  static Cmd const table[1];
};

char Dump_module::letter;
Kobject_debug_entry *Dump_module::task;
bool Dump_module::task_given, Dump_module::addr_asked;
Mword Dump_module::space;
Address Dump_module::address;
char const Dump_module::addr_fmt[] = " addr=%C";
char const Dump_module::task_fmt[] = " task=%q";
char const Dump_module::task_after_addr_fmt[] = " \b\b\b\b\b\btask=%q";
char const Dump_module::again_fmt[] = "%C";

Telv_module::Cmd const Dump_module::table[1] = {
  { 0, "d", "dump", "%C",
    "d[t<taskno>|p]<addr>\tdump memory of given/current task at <addr>, or physical", &letter },
};

Static_object<Dump_module> dump_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { dump_module.construct(); }
