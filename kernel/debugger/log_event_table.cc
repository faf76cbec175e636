#include "debugger/log_event_table.h"
#include "platform/libc/kstring.h"

char const *Log_event_table::short_name(Telv_log_event const &e)
{
  return e.name + strlen(e.name) + 1;
}

bool Log_event_table::same_event(Telv_log_event const &a, Telv_log_event const &b)
{
  return strcmp(a.name, b.name) == 0 && strcmp(short_name(a), short_name(b)) == 0
         && a.formatter == b.formatter;
}

unsigned Log_event_table::build(Telv_log_site_pair const *pairs, unsigned n)
{
  _count = 0;
  for (unsigned i = 0; i < n && _count < Max_records; ++i)
    {
      Telv_log_event r = *pairs[i].event;
      r.patch = reinterpret_cast<uint8_t *>(pairs[i].site);
      _rec[_count++] = r;
    }
  // Sorted by name, byte-wise, exchanging neighbours; equal names keep their order.
  for (unsigned end = _count; end > 1; --end)
    for (unsigned i = 1; i < end; ++i)
      if (strcmp(_rec[i - 1].name, _rec[i].name) > 0)
        {
          Telv_log_event t = _rec[i - 1];
          _rec[i - 1] = _rec[i];
          _rec[i] = t;
        }
  // Every record equal to its predecessor goes behind the visible part.
  static Telv_log_event tail[Max_records];
  unsigned v = 0, t = 0;
  for (unsigned i = 0; i < _count; ++i)
    if (i > 0 && same_event(_rec[i], _rec[i - 1]))
      tail[t++] = _rec[i];
    else
      _rec[v++] = _rec[i];
  for (unsigned i = 0; i < t; ++i)
    _rec[v + i] = tail[i];
  _visible = v;
  return v;
}

Telv_log_event const *Log_event_table::of_type(unsigned type) const
{
  if (type < 9 || type - 9 >= _visible)
    return nullptr;
  return &_rec[type - 9];
}

int Log_event_table::find(char const *text, unsigned from) const
{
  for (unsigned i = from; i < _visible; ++i)
    if (strcmp(_rec[i].name, text) == 0 || strcmp(short_name(_rec[i]), text) == 0)
      return int(i);
  return -1;
}
