// The switchable trace events on the board: the table built from the image's site
// records, the types it gives the trace buffer, and the "O" command that switches
// events by patching the immediate of every place in kernel text.
#include "debugger/log_event_table.h"
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"
#include "debugger/tbuf_output.h"
#include "debugger/telv_core.h"
#include "debugger/telv_list.h"
#include "debugger/telv_module.h"
#include "debugger/trace_formatter.h"
#include "platform/cache.h"
#include "platform/init_calls.h"
#include "platform/kmem.h"
#include "platform/static_object.h"

extern "C" Telv_log_site_pair const _telv_log_patch_start[], _telv_log_patch_end[];

namespace {

Log_event_table table;

// Kernel text is written through the direct map's alias of its page, then made
// visible to instruction fetches.
void write_patch(uint8_t *patch, uint8_t value)
{
  Address a = reinterpret_cast<Address>(patch);
  Unsigned64 phys = Kmem::virt_to_phys(a);
  Address alias = phys != Kmem::No_phys ? Kmem::phys_to_virt(phys) : Kmem::No_virt;
  uint8_t volatile *w = reinterpret_cast<uint8_t volatile *>(alias != Kmem::No_virt ? alias : a);
  *w = value;
  Cache::clean_range(Address(w) & ~Address(63), (Address(w) | 63) + 1);
  Cache::clean_range(a & ~Address(63), (a | 63) + 1);
  Cache::inv_icache();
}

bool is_on(unsigned i)
{
  bool on = false;
  table.for_each_place(i, [&](uint8_t *p) { on |= *p != 0; });
  return on;
}

void set_event(unsigned i, bool on)
{
  uint8_t type = uint8_t(table.type_of(i));
  table.for_each_place(i, [&](uint8_t *p) { write_patch(p, on ? type : 0); });
}

Trace_entry_formatter const *formatter_of_type(unsigned type)
{
  Telv_log_event const *e = table.of_type(type);
  return e ? e->formatter : nullptr;
}

char const *short_name_of_type(unsigned type)
{
  Telv_log_event const *e = table.of_type(type);
  return e ? Log_event_table::short_name(*e) : nullptr;
}

class Event_list : public Telv_list
{
public:
  Item begin() const override { return table.visible() ? &table.at(0) : nullptr; }
  char const *title() const override { return "[Log]"; }
  void show_item(String_buffer *line, String_buffer *, Item item) const override
  {
    unsigned i = index(item);
    if (line)
      line->printf("[%s] %s (%s)", is_on(i) ? "\033[32mON \033[m" : "\033[31moff\033[m",
                   table.at(i).name, Log_event_table::short_name(table.at(i)));
  }
  bool seek(int dir, Item *item) const override
  {
    unsigned i = index(*item);
    if (dir > 0 ? i + 1 >= table.visible() : i == 0)
      return false;
    *item = &table.at(dir > 0 ? i + 1 : i - 1);
    return true;
  }
  bool enter_item(Item item) override
  {
    unsigned i = index(item);
    set_event(i, !is_on(i));
    return true;
  }

private:
  static unsigned index(Item item)
  {
    return unsigned(static_cast<Telv_log_event const *>(item) - &table.at(0));
  }
};

class Log_module : public Telv_module
{
public:
  Log_module() : Telv_module("MONITORING") {}
  int action(int, void *&, char const *&, int &) override
  {
    Event_list list;
    list.show();
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return cmds_table; }

private:
  static Cmd const cmds_table[1];
};

Telv_module::Cmd const Log_module::cmds_table[1] = {
  { 0, "O", "log", nullptr, "O\tselect log events", nullptr },
};

Static_object<Log_module> log_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  table.build(_telv_log_patch_start, unsigned(_telv_log_patch_end - _telv_log_patch_start));
  Telv_tbuf::log_event_formatter = formatter_of_type;
  Telv_tbuf_output::log_event_short_name = short_name_of_type;
  log_module.construct();
}

// For the debugger object's log-event requests.
Log_event_table const &telv_log_event_table() { return table; }
void telv_switch_log_event(unsigned visible_index, bool on) { set_event(visible_index, on); }
