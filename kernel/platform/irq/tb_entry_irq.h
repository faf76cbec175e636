#pragma once
// The trace record of the "IRQ-Object triggers" event: payload words 1-3 hold the
// interrupt object, its chip and its pin.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

class Irq_base;

// The event every site of a triggering interrupt object reports under.
extern Telv_log_event irq_trigger_log_event;

struct Tb_entry_irq
{
  // Finds the debug id of the kernel object that contains obj; false when obj lies
  // in no known kernel object. Installed by the kernel-object layer; null: none known.
  typedef bool (*Debug_id_lookup)(void const *obj, Mword *id);
  static Debug_id_lookup debug_id_of;

  // Fills and commits a new trace record for irq, of the given entry type.
  static void log(Mword type, Irq_base *irq, Mword ip);

  // Formats the record into buf (at most size bytes, NUL-terminated); returns the
  // length the whole text has.
  static int print(Tb_entry const *e, char *buf, size_t size);
};
