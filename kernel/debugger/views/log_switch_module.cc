// The "I" and "P" commands: IPC and page-fault logging on and off, into the trace
// buffer or straight to the console, restricted to a thread, a task, sends or an
// address range. Switching IPC logging swaps system-call table entry 0.
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/views/log_switch.h"
#include "objects/syscall/sys_invoke_logged.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

using namespace Log_switch;

bool slow_path;

void print_ipc_status()
{
  char text[160];
  String_buffer b(text, sizeof(text));
  ipc_status(b, Telv::ipc_log, slow_path);
  Telv::printf("\n%s\n", text);
}

void print_pf_status()
{
  char text[120];
  String_buffer b(text, sizeof(text));
  pf_status(b, Telv::pf_log);
  Telv::printf("\n%s\n", text);
}

class Log_switch_module : public Telv_module
{
public:
  Log_switch_module() : Telv_module("MONITORING") {}

  int action(int id, void *&args, char const *&fmt, int &) override
  {
    if (fmt == cmds_table[0].format || fmt == cmds_table[1].format)
      stage = Stage::First;
    return id == Ipc_cmd ? ipc(args, fmt) : pf(args, fmt);
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return cmds_table; }

private:
  enum { Ipc_cmd, Pf_cmd };
  enum class Stage { First, Results, Slow, Restrict, Thread, Task, Range };
  static Cmd const cmds_table[2];
  static char key;
  static Mword number;
  static Mword range[2];
  static bool negated;
  static Stage stage;
  static char const key_fmt[], thread_fmt[], thread_not_fmt[], task_fmt[], task_not_fmt[],
      range_fmt[];

  static int more(void *&args, char const *&fmt, Stage s, char const *f, void *a)
  {
    stage = s;
    fmt = f;
    args = a;
    return More_input;
  }

  // The restriction to the thread or task id that comes next; the key in capitals
  // restricts to all but that one.
  static int ask_id(void *&args, char const *&fmt, Stage s, char const *text, char const *is_fmt,
                    char const *not_fmt)
  {
    negated = key >= 'A' && key <= 'Z';
    Telv::puts(text);
    number = 0;
    return more(args, fmt, s, negated ? not_fmt : is_fmt, &number);
  }

  // The id asked for: 0 lifts the restriction, which then has no sense to invert.
  static void set_id(Mword &id, Mword &invert)
  {
    id = number;
    invert = number ? negated : 0;
  }

  static bool status_key(char c) { return c == Telv::Key_enter || c == '\n' || c == ' '; }

  static void switch_ipc(Ipc_mode m)
  {
    Syscall_logging::set(set_ipc_mode(Ipc_state{ Telv::ipc_log, slow_path }, m));
  }

  int ipc(void *&args, char const *&fmt)
  {
    Ipc_log_settings &s = Telv::ipc_log;
    switch (stage)
      {
      case Stage::First:
        switch (key)
          {
          case '*': switch_ipc(Ipc_mode::Buffered); break;
          case '+': switch_ipc(Ipc_mode::Unbuffered); break;
          case '-': switch_ipc(Ipc_mode::Off); break;
          case 'R': return more(args, fmt, Stage::Results, key_fmt, &key);
          case 'S': return more(args, fmt, Stage::Slow, key_fmt, &key);
          case 'r': return more(args, fmt, Stage::Restrict, key_fmt, &key);
          default:
            if (!status_key(key))
              return Aborted;
          }
        break;
      case Stage::Results:
        if (key != '+' && key != '-')
          return Aborted;
        s.results = key == '+';
        break;
      case Stage::Slow:
        if (key != '+' && key != '-')
          return Aborted;
        switch_ipc(key == '+' ? Ipc_mode::Slow_path : Ipc_mode::Off);
        break;
      case Stage::Restrict:
        switch (key)
          {
          case '-':
            clear_ipc_restrictions(s);
            Telv::puts(" IPC logging restrictions disabled\n");
            return Done;
          case 't':
          case 'T':
            return ask_id(args, fmt, Stage::Thread, " restrict to thread", thread_fmt, thread_not_fmt);
          case 'a':
          case 'A':
            return ask_id(args, fmt, Stage::Task, " restrict to task", task_fmt, task_not_fmt);
          case 's':
            s.send_only = 1;
            break;
          default:
            return Aborted;
          }
        break;
      case Stage::Thread:
        set_id(s.thread_id, s.thread_invert);
        break;
      case Stage::Task:
        set_id(s.task_id, s.task_invert);
        break;
      default:
        return Aborted;
      }
    print_ipc_status();
    return Done;
  }

  int pf(void *&args, char const *&fmt)
  {
    Pf_log_settings &s = Telv::pf_log;
    switch (stage)
      {
      case Stage::First:
        switch (key)
          {
          case '*': s.on = 1; s.to_buffer = 1; break;
          case '+': s.on = 1; s.to_buffer = 0; break;
          case '-': s.on = 0; break;
          case 'r': return more(args, fmt, Stage::Restrict, key_fmt, &key);
          default:
            if (!status_key(key))
              return Aborted;
          }
        break;
      case Stage::Restrict:
        switch (key)
          {
          case '-':
            clear_pf_restrictions(s);
            Telv::puts(" pagefault restrictions disabled\n");
            return Done;
          case 't':
          case 'T':
            return ask_id(args, fmt, Stage::Thread, " restrict to thread", thread_fmt, thread_not_fmt);
          case 'x':
            Telv::puts(" restrict to addr in ");
            range[0] = range[1] = 0;
            return more(args, fmt, Stage::Range, range_fmt, range);
          default:
            return Aborted;
          }
      case Stage::Thread:
        set_id(s.thread_id, s.thread_invert);
        break;
      case Stage::Range:
        s.lo = range[0];
        s.hi = range[1];
        break;
      default:
        return Aborted;
      }
    print_pf_status();
    return Done;
  }
};

char Log_switch_module::key;
Mword Log_switch_module::number;
Mword Log_switch_module::range[2];
bool Log_switch_module::negated;
Log_switch_module::Stage Log_switch_module::stage;
char const Log_switch_module::key_fmt[] = "%C";
char const Log_switch_module::thread_fmt[] = "==%x";
char const Log_switch_module::thread_not_fmt[] = "!=%x";
char const Log_switch_module::task_fmt[] = "==%3x";
char const Log_switch_module::task_not_fmt[] = "!=%3x";
char const Log_switch_module::range_fmt[] = "[%p-%p]";

Telv_module::Cmd const Log_switch_module::cmds_table[2] = {
  { Ipc_cmd, "I", "ipclog", "%C",
    "I{+|*|-|R{+|-}|S{+|-}}\tIPC logging on (+ to the console, * to the trace buffer) or off,\n"
    "\twith results (R), or off using the slow path (S+)\n"
    "Ir{-|t|T|a|A|s}\tclear the restrictions, or restrict to a thread (T: all but),\n"
    "\ta task (A: all but), or to sends",
    &key },
  { Pf_cmd, "P", "pflog", "%C",
    "P{+|*|-}\tpage-fault logging on (+ to the console, * to the trace buffer) or off\n"
    "Pr{-|t|T|x}\tclear the restrictions, or restrict to a thread (T: all but) or an address range",
    &key },
};

Static_object<Log_switch_module> log_switch_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { log_switch_module.construct(); }
