#include "platform/rcu/tb_entry_rcu.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/libc/kformat.h"

namespace {
void print_rcu(String_buffer &buf, Tb_entry const &e)
{
  char text[64];
  Tb_entry_rcu::print(&e, text, sizeof(text));
  buf.printf("%s", text);
}
Trace_print_formatter const rcu_formatter(print_rcu);
}

Telv_log_event rcu_call_log_event = { "Rcu call\0rcu", nullptr, &rcu_formatter };
Telv_log_event rcu_idle_log_event = { "Rcu idle\0rcu", nullptr, &rcu_formatter };
Telv_log_event rcu_callbacks_log_event = { "Rcu callbacks\0rcu", nullptr, &rcu_formatter };


void Tb_entry_rcu::log(Mword type, Kind kind, unsigned cpu, Rcu_item const *item, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip, cpu, Telv_tbuf::current_context ? Telv_tbuf::current_context() : 0);
  e->at<Mword>(36) = cpu;
  e->at<Mword>(40) = reinterpret_cast<Mword>(item);
  e->at<Mword>(44) = 0;
  e->at<Mword>(48) = kind;
  e->commit();
}

int Tb_entry_rcu::print(Tb_entry const *e, char *buf, size_t size)
{
  static char const *const names[] = { "call", "process", "idle", "unidle" };
  unsigned kind = e->at<uint8_t>(48);
  return ksnprintf(buf, size, "rcu-%s (cpu=%u) item=%p", kind < 4 ? names[kind] : "unk",
                   unsigned(e->at<Mword>(36)), reinterpret_cast<void const *>(e->at<Mword>(40)));
}
