#include "platform/rcu/tb_entry_rcu.h"
#include "platform/libc/kformat.h"

Telv_log_event rcu_call_log_event = { "Rcu call\0rcu", nullptr, nullptr };
Telv_log_event rcu_idle_log_event = { "Rcu idle\0rcu", nullptr, nullptr };
Telv_log_event rcu_callbacks_log_event = { "Rcu callbacks\0rcu", nullptr, nullptr };


void Tb_entry_rcu::log(Mword type, Kind kind, unsigned cpu, Rcu_item const *item, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip, cpu, Telv_tbuf::current_context ? Telv_tbuf::current_context() : 0);
  e->payload8[0] = kind;
  e->payload[0] = reinterpret_cast<Mword>(item);
  e->commit();
}

int Tb_entry_rcu::print(Tb_entry const *e, char *buf, size_t size)
{
  static char const *const names[] = { "call", "idle", "process" };
  unsigned kind = e->payload8[0];
  return ksnprintf(buf, size, "rcu-%s (cpu=%u) item=%p", kind < 3 ? names[kind] : "unk",
                   unsigned(e->cpu), reinterpret_cast<void const *>(e->payload[0]));
}
