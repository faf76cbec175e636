#pragma once
// Printing trace-buffer entries: one line per entry, a common prefix naming the
// context and CPU, then the type's own text.
#include "debugger/tb_entry.h"
#include "platform/types.h"

class String_buffer;

namespace Telv_tbuf_output {

enum : unsigned { Dynentries = 9, Line_width = 256 };

typedef void (*Format_fn)(String_buffer &buf, Tb_entry const &e, char const *ctx_text, int width);

// The print function of a static type below 9 (a second registration panics).
void register_ff(unsigned type, Format_fn fn);
// Types 1, 2, 3, 5, 6, 7, 8 and the formatter objects of types 2 and 3.
void register_static_formatters();

// The default entry printer: context, CPU, the type's text, blanks to the end.
void print_entry(String_buffer &buf, Tb_entry const &e);
// Visible entry n of the ring through print_entry; false when n is not in the ring.
bool format_entry(Mword n, String_buffer &buf);
void toggle_names();
bool names_shown();

void print_timeout_us(String_buffer &buf, Signed64 us, bool with_equals);
// The message tag as the IPC printers show it ("Kthread,S,w=2,i=0").
void print_tag(String_buffer &buf, Mword tag);

// What the printers ask of the object views (set by the object browser; the
// defaults know no objects): the context column, and the debug id of the task that
// holds an address space.
extern void (*context_text)(String_buffer &buf, Mword ctx, bool with_names);
extern bool (*space_task_id)(Mword space, Mword *id);
// The short name of log-event type (9 and up), null when none.
extern char const *(*log_event_short_name)(unsigned type);

// Prints the entry on the console at once and waits for a key: 'i' enters the
// debugger with "LOG", '^' shuts down. The direct-log hook of unbuffered logging.
void print_direct(Tb_entry *e, char const *what);

} // namespace Telv_tbuf_output
