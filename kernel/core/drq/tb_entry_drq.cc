#include "core/drq/tb_entry_drq.h"
#include "platform/libc/kformat.h"

Telv_log_event drq_log_event = { "DRQ handling\0drq", nullptr, nullptr };

bool (*Tb_entry_drq::debug_id_of)(void const *, Mword *);

void Tb_entry_drq::log(Mword type, Kind kind, void const *func, void const *target,
                       void const *drq, unsigned home_cpu, bool wait, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip);
  e->payload8[0] = kind;
  e->payload8[1] = wait;
  e->payload[0] = reinterpret_cast<Mword>(func);
  e->payload[1] = reinterpret_cast<Mword>(target);
  e->payload[2] = reinterpret_cast<Mword>(drq);
  e->payload[3] = home_cpu;
  e->commit();
}

int Tb_entry_drq::print(Tb_entry const *e, char *buf, size_t size)
{
  static char const *const kinds[] = { "send", "do send", "do request", "send reply", "do reply", "done" };
  unsigned kind = e->payload8[0];
  void const *target = reinterpret_cast<void const *>(e->payload[1]);
  Mword id = 0;
  if (!debug_id_of || !debug_id_of(target, &id))
    id = 0;
  return ksnprintf(buf, size, "%s(%s) rq=%p to ctxt=%lx/%p (func=%p) cpu=%u",
                   kind < 6 ? kinds[kind] : "unk", e->payload8[1] ? "wait" : "no-wait",
                   reinterpret_cast<void const *>(e->payload[2]), id, target,
                   reinterpret_cast<void const *>(e->payload[0]), unsigned(e->payload[3]));
}
