#include "core/drq/tb_entry_drq.h"
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"
#include "debugger/trace_formatter.h"
#include "platform/libc/kformat.h"

namespace {

// The steps of one request: send opens, done closes, the others lie between.
struct Drq_formatter : Trace_entry_formatter
{
  static Mword step(Tb_entry const &e)
  {
    static Mword const codes[] = { 2, 3, 4, 5, 6, 255 };
    Mword kind = e.at<Mword>(52);
    return kind < 6 ? codes[kind] : 0;
  }
  void print(String_buffer &buf, Tb_entry const &e) const override
  {
    char text[120];
    Tb_entry_drq::print(&e, text, sizeof(text));
    buf.printf("%s", text);
  }
  Mword pair_kind(Tb_entry const &e) const override { return step(e); }
  Mword pair_match(Tb_entry const &e, Tb_entry const &other) const override
  {
    if (Telv_tbuf::formatter_of(other.type) != this || other.at<Mword>(44) != e.at<Mword>(44)
        || other.at<Mword>(36) != e.at<Mword>(36))
      return None;
    return step(other);
  }
};

Drq_formatter const drq_formatter;

} // namespace

Telv_log_event drq_log_event = { "DRQ handling\0drq", nullptr, &drq_formatter };

bool (*Tb_entry_drq::debug_id_of)(void const *, Mword *);

void Tb_entry_drq::log(Mword type, Kind kind, void const *func, void const *target,
                       void const *drq, unsigned home_cpu, bool wait, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip);
  e->at<Mword>(36) = reinterpret_cast<Mword>(func);
  e->at<Mword>(40) = reinterpret_cast<Mword>(target);
  e->at<Mword>(44) = reinterpret_cast<Mword>(drq);
  e->at<Mword>(48) = home_cpu;
  e->at<Mword>(52) = kind;
  e->at<Mword>(56) = wait ? 1 : 0;
  e->commit();
}

int Tb_entry_drq::print(Tb_entry const *e, char *buf, size_t size)
{
  static char const *const kinds[] = { "send", "do send", "do request", "send reply", "do reply", "done" };
  unsigned kind = unsigned(e->at<Mword>(52));
  void const *target = reinterpret_cast<void const *>(e->at<Mword>(40));
  Mword id = 0;
  if (!debug_id_of || !debug_id_of(target, &id))
    id = 0;
  return ksnprintf(buf, size, "%s(%s) rq=%p to ctxt=%lx/%p (func=%p) cpu=%u",
                   kind < 6 ? kinds[kind] : "unk", e->at<uint8_t>(56) ? "wait" : "no-wait",
                   reinterpret_cast<void const *>(e->at<Mword>(44)), id, target,
                   reinterpret_cast<void const *>(e->at<Mword>(36)), unsigned(e->at<Mword>(48)));
}
