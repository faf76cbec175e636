#pragma once
// The debugger object's log-event requests on the event table: 0x103 find an event's
// type by name, 0x104 switch events by name, 0x106 read an event's names.
#include "qb/abi.h"
#include "platform/types.h"

class Log_event_table;

namespace Log_event_requests {

enum : unsigned { Text_max = 31, Names_max = 252 };

// op is the full operation (0x103, 0x104 or 0x106); set(i, on) switches visible
// event i at all its places.
qb_msg_tag_t handle(Log_event_table const &t, void (*set)(unsigned, bool), Mword op,
                    qb_msg_tag_t tag, qb_utcb_t const *in, qb_utcb_t *out);

} // namespace Log_event_requests

// The kernel's table and switch (the event module's).
Log_event_table const &telv_log_event_table();
void telv_switch_log_event(unsigned visible_index, bool on);
