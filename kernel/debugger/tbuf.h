#pragma once
// The trace buffer's reader side and its set-up: a ring of 64-byte entries indexed
// by a 64-bit event counter. Entry numbers are the low 32 bits of the event's
// position, so that lookups and the committed test stay right when the numbers wrap.
#include "debugger/tb_entry.h"
#include "platform/types.h"

struct Trace_entry_formatter;

class Tbuf_ring
{
public:
  enum : Mword { Min_entries = 64, Max_entries = 0x800000, Max_bytes = 0x800000,
                 Default_entries = 0x8000 };

  // Uses `count` (a power of two) entries at base; clears them.
  void setup(Tb_entry *base, Mword count);
  Tb_entry *new_entry();
  // Type byte of every entry 0, counter 0.
  void clear();
  // The counter continues from `start` (for tests of long runs).
  void set_counter(Unsigned64 start) { __atomic_store_n(&_counter, start, __ATOMIC_RELEASE); }

  Unsigned64 counter() const { return __atomic_load_n(&_counter, __ATOMIC_ACQUIRE); }
  Mword count() const { return _count; }
  Tb_entry *base() const { return _base; }
  // Entries that hold events: min(counter, count).
  Mword filled() const;

  // The entry n events back from the newest (0 = newest), or null.
  Tb_entry *lookup(Mword n) const;
  // As lookup while the filter is off; else the n-th entry whose hidden bit is clear.
  Tb_entry *lookup_visible(Mword n) const;
  // Distance of an entry from the newest; -1 for a pointer outside the filled part.
  long index_of(Tb_entry const *e) const;
  long index_of_visible(Tb_entry const *e) const;
  // Index of the entry with that number; -1 not in the ring, -2 hidden by the filter.
  long find_number(Mword number) const;
  // Whether the entry at lookup index n is complete.
  bool committed(Mword n) const;

  // Header fields of visible entry n (each output optional); false when n is not in
  // the ring.
  bool get(Mword n, Mword *number, Mword *kclock, Unsigned64 *tsc, Mword *pmc1, Mword *pmc2,
           bool *committed) const;
  // Timestamp of visible entry n minus that of the next older visible entry of the
  // same CPU; false when there is none.
  bool time_diff(Mword n, Signed64 *diff) const;
  // Performance value `which` of entry n minus that of entry n + 1 (0 at the end).
  Signed64 pmc_diff(Mword n, unsigned which) const;
  bool context_ip(Mword n, Mword *ctx, Mword *ip) const;

  bool filter_active = false;
  Mword (*perf_read[2])() = { nullptr, nullptr };
  Unsigned64 (*timestamp)() = nullptr;
  Mword (*kclock)() = nullptr;

private:
  Mword slot_of(Tb_entry const *e) const { return Mword(e - _base); }
  Unsigned64 position_of(Mword n) const { return counter() - 1 - n; }

  Tb_entry *_base = nullptr;
  Mword _count = 0;
  Unsigned64 _counter = 0;
};

// The sizing rule of the ring: the smallest power of two from 64 not below the
// wanted count; too_many when that would exceed Max_entries.
struct Tbuf_size
{
  Mword count;
  Mword bytes;
  bool too_many;
};
Tbuf_size tbuf_size_for(Mword wanted);

// Maps `bytes` page by page through map_page(virt) (0 = success) from base; answers
// the bytes mapped. More than Max_bytes maps nothing and answers Max_bytes.
Mword tbuf_map_pages(Address base, Mword bytes, int (*map_page)(Address));

namespace Telv_tbuf {
Tbuf_ring &ring();
void clear();
Tb_entry *lookup(Mword n);
// The formatter of an entry's type: the static table for types up to 8, the
// log-event table for 9 and up (null: none).
Trace_entry_formatter const *formatter_of(unsigned type);
void set_formatter_object(unsigned type, Trace_entry_formatter const *f);
// Where the log-event table answers for types 9 and up (set by the event logging).
extern Trace_entry_formatter const *(*log_event_formatter)(unsigned type);
}
