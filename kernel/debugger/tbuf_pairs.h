#pragma once
// Which shown entries belong with the cursor entry (a request and its reply, the
// steps of one transfer), as the entries' formatters tell.
#include "debugger/tbuf.h"
#include "debugger/trace_formatter.h"

namespace Tbuf_pairs {

enum : unsigned { Max_related = 10 };

struct Related
{
  Mword index;          // visible index of the entry
  char const *marker;   // "<++" opens, "++>" closes, "+++" a step between
};

typedef Trace_entry_formatter const *(*Formatter_of)(unsigned type);

// Searches the visible entries [first, first + count) for those related to the entry
// at visible index cursor; answers how many it put into out (at most Max_related).
unsigned find(Tbuf_ring const &r, Formatter_of fmt, Mword cursor, Mword first, Mword count,
              Related *out);

}
