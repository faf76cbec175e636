// The system report "Y" ("Yc" compressed): one long listing of the kernel's state,
// assembled from other commands run as command strings in long mode.
#include "debugger/kobject_handler.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/telv_options.h"
#include "objects/base/kobject.h"
#include "objects/ipc/thread_object.h"
#include "platform/console/mux_console.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;

void section(char const *title)
{
  char dashes[72];
  for (unsigned i = 0; i < 71; ++i)
    dashes[i] = '-';
  dashes[71] = 0;
  Telv::printf("%s\n%s\n", dashes, title);
}

// A command of another view; one that this kernel does not have is left out.
void run(char const *cmd)
{
  if (Telv::find_command(cmd, false).module)
    Telv::run_command_string(cmd, -1);
}

void objects()
{
  Telv::printf("System objects:\n");
  for (Kobject_debug_entry *e = Kobject_debug_entry::first(); e; e = e->next())
    {
      char line[256];
      String_buffer b(line, sizeof(line));
      Telv_kobject_registry::kernel().summary_line(&b, nullptr, false, e);
      Telv::printf("%.*s\n", int(b.length()), line);
    }
}

void report()
{
  section("Objects:");
  objects();
  section("Threads [present]:");
  run("threadlist p");
  section("Threads [ready]:");
  run("threadlist r");
  section("Timeouts:");
  run("timeoutsdump");
  section("Kmem:");
  run("k m");
  section("Kernel info:");
  run("k c");
  run("k f");
  section("IPI");
  run("ipi");
  section("CPU calls");
  run("cpucalls");
  section("RCU");
  run("rcupdate");
  section("Trace buffer:");
  run("tbufdumptext");
  section("Console output:");
  run("consolebuffer 1000");
  section("TCBs:");
  Telv::state().width = 80;
  for (Kobject_debug_entry *e = Kobject_debug_entry::first(); e; e = e->next())
    if (kobject_cast<Thread_object>(Kobject::from_dbg(e)))
      {
        char cmd[24];
        String_buffer b(cmd, sizeof(cmd));
        b.printf("tcbdump %lx", ul(e->dbg_id()));
        section("");
        run(cmd);
      }
  section("Done");
}

class Report_module : public Telv_module
{
public:
  Report_module() : Telv_module("INFO") {}
  int action(int, void *&, char const *&, int &) override
  {
    Telv::State &s = Telv::state();
    unsigned width = s.width, height = s.height;
    bool long_mode = s.long_mode;
    s.width = 999;
    s.height = 9999;
    s.long_mode = true;
    Mux_console *m = Telv::consoles();
    bool gzip = (key == 'c' || key == 'C') && m && m->find_console(Console::Gzip);
    Telv::putchar('\n');
    if (gzip)
      m->enable_exclusive(Console::Gzip);
    report();
    if (gzip)
      {
        m->disable_exclusive(Console::Gzip);
        Telv::printf("Decode output with: uudecode -o - logfile | zcat\n");
      }
    s.long_mode = long_mode;
    s.width = width;
    s.height = height;
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static char key;
  static Cmd const table[1];
};

char Report_module::key;
Telv_module::Cmd const Report_module::table[1] = {
  { 0, "Y", "report", "%C", "Y[c]\tsystem report (c: compressed)", &key },
};

Static_object<Report_module> report_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { report_module.construct(); }
