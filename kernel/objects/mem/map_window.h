#pragma once
// Where a send flexpage lands in a receive window. The smaller of the two decides
// how much moves; the send base picks which part of the larger one takes part:
// a sender offering a big region to a small window sends the window-sized piece
// the base points at, a small region sent into a big window lands where the base
// points. Both kinds use it: memory in 4 KiB pages, capabilities in slots.
#include "platform/types.h"
#include "qb/fpage.h"

struct Map_window
{
  Mword snd;     // first unit sent
  Mword rcv;     // where it lands
  Mword size;    // units
};

namespace Map_window_calc {

enum : unsigned { Max_order = 31 };

constexpr Mword low_mask(unsigned order) { return (Mword(1) << order) - 1; }

// A flexpage's size as an order of units: memory orders count bytes, so 12 less
// (the caller has refused orders below 12 already); both are capped at 31.
constexpr unsigned units_order(qb_fpage_t f, bool memory)
{
  unsigned o = (f.raw & QB_FPAGE_ORDER_MASK) >> QB_FPAGE_ORDER_SHIFT;
  if (memory)
    o -= 12;
  return o > Max_order ? unsigned(Max_order) : o;
}

// s, r: the send and receive orders in units (at most 31); snd_addr, rcv_addr and
// base in units.
constexpr Map_window fit(Mword snd_addr, unsigned s, Mword rcv_addr, unsigned r, Mword base)
{
  Mword snd = snd_addr & ~low_mask(s);
  Mword rcv = rcv_addr & ~low_mask(r);
  if (r < s)
    return Map_window{ snd + (base & low_mask(s) & ~low_mask(r)), rcv, Mword(1) << r };
  return Map_window{ snd, rcv + (base & low_mask(r) & ~low_mask(s)), Mword(1) << s };
}

// The window for two flexpages of one kind and the send base word of a map item.
constexpr Map_window fit(qb_fpage_t send, qb_fpage_t window, Mword send_base, bool memory)
{
  return fit(send.raw >> QB_FPAGE_ADDR_SHIFT, units_order(send, memory),
             window.raw >> QB_FPAGE_ADDR_SHIFT, units_order(window, memory),
             send_base >> QB_FPAGE_ADDR_SHIFT);
}

} // namespace Map_window_calc
