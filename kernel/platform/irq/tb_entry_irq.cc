#include "platform/irq/tb_entry_irq.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip.h"
#include "platform/libc/kformat.h"

namespace {

void print_trigger(String_buffer &buf, Tb_entry const &e)
{
  char text[80];
  Tb_entry_irq::print(&e, text, sizeof(text));
  buf.printf("%s", text);
}

Trace_print_formatter const trigger_formatter(print_trigger);

} // namespace

Telv_log_event irq_trigger_log_event = { "IRQ-Object triggers\0irq", nullptr, &trigger_formatter };

Tb_entry_irq::Debug_id_lookup Tb_entry_irq::debug_id_of;

void Tb_entry_irq::log(Mword type, Irq_base *irq, Mword ip)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, ip);
  e->payload[0] = reinterpret_cast<Mword>(irq);
  e->payload[1] = reinterpret_cast<Mword>(irq->chip());
  e->payload[2] = irq->pin();
  e->commit();
}

int Tb_entry_irq::print(Tb_entry const *e, char *buf, size_t size)
{
  void const *obj = reinterpret_cast<void const *>(e->payload[0]);
  Irq_chip const *chip = reinterpret_cast<Irq_chip const *>(e->payload[1]);
  Mword pin = e->payload[2];
  int n = ksnprintf(buf, size, "0x%lx/%lu @ chip %s (%p) ", pin, pin, chip->chip_type(),
                    static_cast<void const *>(chip));
  size_t used = size_t(n) < size ? size_t(n) : (size ? size - 1 : 0);
  Mword id;
  if (debug_id_of && debug_id_of(obj, &id))
    return n + ksnprintf(buf + used, size - used, "D:%lx", id);
  return n + ksnprintf(buf + used, size - used, "irq=%p", obj);
}
