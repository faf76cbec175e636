#pragma once
// The table of switchable trace events, built at boot from the {event, site} pairs
// the trace sites leave in the image: sorted by name, one visible record per event
// (its type number is 9 + its index), the further places of each event behind them.
#include "debugger/log_event.h"
#include "platform/types.h"

struct Telv_log_site_pair
{
  Telv_log_event const *event;
  Address site;             // the immediate move; its low byte is the switch
};

class Log_event_table
{
public:
  enum : unsigned { Max_records = 128 };

  // Builds the table from n pairs (more than Max_records are left out); answers the
  // number of visible events.
  unsigned build(Telv_log_site_pair const *pairs, unsigned n);

  unsigned visible() const { return _visible; }
  unsigned records() const { return _count; }
  Telv_log_event const &at(unsigned i) const { return _rec[i]; }
  unsigned type_of(unsigned visible_index) const { return 9 + visible_index; }

  static char const *short_name(Telv_log_event const &e);
  // The visible record of a type (9 and up), null when none.
  Telv_log_event const *of_type(unsigned type) const;

  // Every place of visible event i, with a visitor(patch byte address).
  template<typename F> void for_each_place(unsigned i, F f) const
  {
    for (unsigned k = 0; k < _count; ++k)
      if (same_event(_rec[k], _rec[i]) && _rec[k].patch)
        f(_rec[k].patch);
  }

  // First visible index from `from` whose name or short name equals text; -1 none.
  int find(char const *text, unsigned from = 0) const;

private:
  static bool same_event(Telv_log_event const &a, Telv_log_event const &b);
  Telv_log_event _rec[Max_records] = {};
  unsigned _count = 0, _visible = 0;
};
