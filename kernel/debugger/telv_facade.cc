// What the kernel sees of its debugger: the hooks it calls, the logging settings it
// reads, and the trace buffer it writes to.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"
#include "debugger/tbuf.h"
#include "debugger/telv.h"
#include "debugger/trace_formatter.h"

namespace Telv {
Trap_handler volatile nested_trap_handler = nullptr;
Ipc_log_settings ipc_log;
Pf_log_settings pf_log;
void (*direct_log)(Tb_entry *, char const *) = nullptr;
}

namespace {
// Until the ring is set up every entry lands in this one.
Tb_entry boot_scratch[1];
Tbuf_ring the_ring;
Trace_entry_formatter const *static_formatters[Tb_entry::Log_event_base];
}

void Tbuf_ring::setup(Tb_entry *base, Mword count)
{
  _base = base;
  _count = count;
  clear();
}

void Tbuf_ring::clear()
{
  for (Mword i = 0; i < _count; ++i)
    _base[i].type = 0;
  __atomic_store_n(&_counter, 0, __ATOMIC_RELEASE);
}

Tb_entry *Tbuf_ring::new_entry()
{
  if (!_base)
    setup(boot_scratch, 1);
  Unsigned64 n = __atomic_fetch_add(&_counter, 1, __ATOMIC_ACQ_REL);
  Tb_entry *e = &_base[Mword(n) & (_count - 1)];
  e->number = Mword(n) + Tb_entry::Uncommitted;
  e->tsc = timestamp ? timestamp() : 0;
  e->pmc1 = perf_read[0] ? perf_read[0]() : 0;
  e->pmc2 = perf_read[1] ? perf_read[1]() : 0;
  e->kclock = kclock ? kclock() : Mword(Telv::clock_us());
  e->payload8[0] = e->payload8[1] = 0;
  return e;
}

Mword Tbuf_ring::filled() const
{
  Unsigned64 c = counter();
  return c < _count ? Mword(c) : _count;
}

Tb_entry *Tbuf_ring::lookup(Mword n) const
{
  if (n >= filled())
    return nullptr;
  return &_base[Mword(position_of(n)) & (_count - 1)];
}

Tb_entry *Tbuf_ring::lookup_visible(Mword n) const
{
  if (!filter_active)
    return lookup(n);
  Mword f = filled();
  for (Mword i = 0; i < f; ++i)
    {
      Tb_entry *e = lookup(i);
      if (!e->hidden() && n-- == 0)
        return e;
    }
  return nullptr;
}

long Tbuf_ring::index_of(Tb_entry const *e) const
{
  if (e < _base || e >= _base + _count)
    return -1;
  Mword idx = (Mword(counter()) - slot_of(e) - 1) & (_count - 1);
  return idx < filled() ? long(idx) : -1;
}

long Tbuf_ring::index_of_visible(Tb_entry const *e) const
{
  long idx = index_of(e);
  if (idx < 0 || !filter_active)
    return idx;
  long visible = 0;
  for (long i = 0; i < idx; ++i)
    if (!lookup(Mword(i))->hidden())
      ++visible;
  return visible;
}

long Tbuf_ring::find_number(Mword number) const
{
  if (number == Mword(-1) || filled() == 0)
    return -1;
  Mword newest = Mword(counter() - 1);
  Mword dist = newest - number;            // modulo 2^32: numbers wrap with the counter
  if (dist >= filled())
    return -1;
  Tb_entry const *e = lookup(dist);
  if (e->number != number)
    return -1;
  if (!filter_active)
    return long(dist);
  if (e->hidden())
    return -2;
  return index_of_visible(e);
}

bool Tbuf_ring::committed(Mword n) const
{
  Tb_entry const *e = lookup(n);
  return e && e->number == Mword(position_of(n));
}

bool Tbuf_ring::get(Mword n, Mword *number, Mword *kc, Unsigned64 *tsc, Mword *pmc1, Mword *pmc2,
                    bool *is_committed) const
{
  Tb_entry const *e = lookup_visible(n);
  if (!e)
    return false;
  if (number) *number = e->number;
  if (kc) *kc = e->kclock;
  if (tsc) *tsc = e->tsc;
  if (pmc1) *pmc1 = e->pmc1;
  if (pmc2) *pmc2 = e->pmc2;
  if (is_committed)
    *is_committed = committed(Mword(index_of(e)));
  return true;
}

bool Tbuf_ring::time_diff(Mword n, Signed64 *diff) const
{
  Tb_entry const *e = lookup_visible(n);
  if (!e)
    return false;
  Mword f = filled();
  for (Mword i = Mword(index_of(e)) + 1; i < f; ++i)
    {
      Tb_entry const *o = lookup(i);
      if ((filter_active && o->hidden()) || o->cpu != e->cpu)
        continue;
      *diff = Signed64(e->tsc - o->tsc);
      return true;
    }
  return false;
}

Signed64 Tbuf_ring::pmc_diff(Mword n, unsigned which) const
{
  Tb_entry const *a = lookup(n), *b = lookup(n + 1);
  if (!a || !b)
    return 0;
  return which == 0 ? Signed64(Mword(a->pmc1 - b->pmc1)) : Signed64(Mword(a->pmc2 - b->pmc2));
}

bool Tbuf_ring::context_ip(Mword n, Mword *ctx, Mword *ip) const
{
  Tb_entry const *e = lookup_visible(n);
  if (!e)
    return false;
  *ctx = e->ctx;
  *ip = e->ip;
  return true;
}

Tbuf_size tbuf_size_for(Mword wanted)
{
  Mword count = Tbuf_ring::Min_entries;
  while (count < wanted && count < Tbuf_ring::Max_entries)
    count <<= 1;
  return { count, count * Mword(sizeof(Tb_entry)), count < wanted };
}

Mword tbuf_map_pages(Address base, Mword bytes, int (*map_page)(Address))
{
  if (bytes > Tbuf_ring::Max_bytes)
    return Tbuf_ring::Max_bytes;
  Mword done = 0;
  while (done < bytes && map_page(base + done) == 0)
    done += 0x1000;
  return done;
}

namespace Telv_tbuf {

Trace_entry_formatter const *(*log_event_formatter)(unsigned type) = nullptr;
unsigned (*current_cpu)();
Mword (*current_context)();

Tbuf_ring &ring() { return the_ring; }
Tb_entry *new_entry() { return the_ring.new_entry(); }
void clear() { the_ring.clear(); }
Tb_entry *lookup(Mword n) { return the_ring.lookup(n); }

void set_perf_read(unsigned counter, Mword (*reader)())
{
  if (counter < 2)
    the_ring.perf_read[counter] = reader;
}

void set_formatter_object(unsigned type, Trace_entry_formatter const *f)
{
  if (type < Tb_entry::Log_event_base)
    static_formatters[type] = f;
}

Trace_entry_formatter const *formatter_of(unsigned type)
{
  type &= Tb_entry::Type_mask;
  if (type < Tb_entry::Log_event_base)
    return static_formatters[type];
  return log_event_formatter ? log_event_formatter(type) : nullptr;
}

} // namespace Telv_tbuf
