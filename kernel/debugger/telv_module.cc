// The module list, the categories, and the core's own commands: mode, go and help.
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "platform/libc/kstring.h"
#include "platform/static_object.h"

namespace {

Telv_category const categories[] = {
  { "GENERAL", "general debugger commands", 0 },
  { "INFO", "information about kernel state", 1 },
  { "MONITORING", "monitoring kernel events", 2 },
  { "DEBUGGING", "real debugging stuff", 3 },
  { "MISC", "misc debugger commands", 2000 },
};

} // namespace

Telv_category const *Telv_category::table() { return categories; }
unsigned Telv_category::count() { return sizeof(categories) / sizeof(categories[0]); }

Telv_category const *Telv_category::find(char const *name)
{
  for (Telv_category const &c : categories)
    if (name && strcmp(c.name, name) == 0)
      return &c;
  return &categories[count() - 1];
}

Telv_module *Telv_module::_first;

Telv_module::Telv_module(char const *category) : _category(Telv_category::find(category))
{
  _next = _first;
  if (_next)
    _next->_pprev = &_next;
  _pprev = &_first;
  _first = this;
}

Telv_module::~Telv_module()
{
  if (_pprev)
    *_pprev = _next;
  if (_next)
    _next->_pprev = _pprev;
}

namespace {

class Core_commands : public Telv_module
{
public:
  Core_commands() : Telv_module("GENERAL") {}

  int action(int id, void *&, char const *&, int &) override
  {
    Telv::State &s = Telv::state();
    switch (id)
      {
      case Mode:
        s.long_mode = !s.long_mode;
        Telv::printf("\ntoggle mode: now in %s command mode (use '%s' to switch back)\n",
                     s.long_mode ? "long" : "short", s.long_mode ? "mode" : "*");
        return Done;
      case Go:
        Telv::putchar('\n');
        return Leave;
      default:
        Telv::help();
        return Done;
      }
  }

  int num_cmds() const override { return 4; }
  Cmd const *cmds() const override { return table; }

private:
  enum { Mode, Go, Help };
  static Cmd const table[4];
};

Telv_module::Cmd const Core_commands::table[4] = {
  { Mode, "*", "mode", nullptr, "*|mode\tswitch long and short command mode", nullptr },
  { Go, "g", "go", nullptr, "g\tleave kernel debugger\nReturn\tshow debug message", nullptr },
  { Help, "h", "help", nullptr, "h\tShow this help screen.", nullptr },
  { Help, "?", nullptr, nullptr, nullptr, nullptr },
};

Static_object<Core_commands> core_commands;

} // namespace

void Telv::init_core_modules()
{
  if (!core_commands.constructed())
    core_commands.construct();
}
