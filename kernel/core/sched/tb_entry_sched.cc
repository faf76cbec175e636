#include "core/sched/tb_entry_sched.h"
#include "core/sched/sched_context.h"
#include "platform/libc/kformat.h"
#include "platform/per_cpu/current_cpu.h"

Telv_log_event sched_save_log_event = { "Scheduling context save\0sch", nullptr, nullptr };
Telv_log_event sched_load_log_event = { "Scheduling context load\0sch", nullptr, nullptr };

bool (*Tb_entry_sched::debug_id_of)(void const *, Mword *);

void Tb_entry_sched::log(Mword type, Kind kind, Sched_context const *sc)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, reinterpret_cast<Mword>(__builtin_return_address(0)));
  e->payload[0] = kind;
  e->payload[1] = reinterpret_cast<Mword>(sc->owner());
  e->payload[2] = 0;                      // id
  e->payload[3] = sc->prio();
  e->payload[4] = Mword(sc->left());      // low 32 bits
  e->payload[5] = 0;
  e->commit();
}

int Tb_entry_sched::print(Tb_entry const *e, char *buf, size_t size)
{
  static char const *const kinds[] = { "save", "load", "invl" };
  Mword kind = e->payload[0];
  char const *k = kind < 3 ? kinds[kind] : "????";
  Mword owner = e->payload[1];
  Mword id;
  if (debug_id_of && debug_id_of(reinterpret_cast<void const *>(owner), &id))
    owner = id;
  return ksnprintf(buf, size, "(ts %s) owner:%lx id:%2lx, prio:%2lx, left:%6ld/%-6lu", k, owner,
                   e->payload[2], e->payload[3], Smword(e->payload[4]), e->payload[5]);
}
