#include "debugger/tbuf_pairs.h"

namespace Tbuf_pairs {

namespace {

char const *marker_of(Mword step)
{
  return step == Trace_entry_formatter::Opens ? "<++"
         : step == Trace_entry_formatter::Closes ? "++>" : "+++";
}

// The step of o in the relation to e (0: none).
Mword step_of(Tb_entry const &e, Trace_entry_formatter const *f, Tb_entry const &o, Formatter_of fmt)
{
  Mword m = f->pair_match(e, o);
  if (m != Trace_entry_formatter::Refers)
    return m;
  Trace_entry_formatter const *of = fmt(o.kind());
  if (!of || of->pair_ref(o) != e.number)
    return 0;
  Mword k = of->pair_kind(o);
  return k ? k : 3;
}

} // namespace

unsigned find(Tbuf_ring const &r, Formatter_of fmt, Mword cursor, Mword first, Mword count,
              Related *out)
{
  Tb_entry const *e = r.lookup_visible(cursor);
  Trace_entry_formatter const *f = e ? fmt(e->kind()) : nullptr;
  Mword kind = f ? f->pair_kind(*e) : 0;
  if (!kind)
    return 0;
  unsigned n = 0;
  // Index 0 is the newest entry: an opening event looks at smaller indices.
  for (int dir = -1; dir <= 1; dir += 2)
    {
      if ((kind == Trace_entry_formatter::Opens && dir > 0)
          || (kind == Trace_entry_formatter::Closes && dir < 0))
        continue;
      for (Mword i = cursor + dir; i >= first && i < first + count && n < Max_related; i += dir)
        {
          Tb_entry const *o = r.lookup_visible(i);
          if (!o)
            break;
          Mword step = step_of(*e, f, *o, fmt);
          if (!step)
            continue;
          out[n++] = { i, marker_of(step) };
          // The pair ends at its other end.
          if ((dir < 0 && step == Trace_entry_formatter::Closes)
              || (dir > 0 && step == Trace_entry_formatter::Opens))
            break;
        }
    }
  return n;
}

}
