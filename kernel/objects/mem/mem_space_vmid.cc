#include "objects/mem/mem_space_vmid.h"
#include "platform/kassert.h"

namespace {
inline Mword cpu_bit(unsigned cpu) { return Mword(1) << cpu; }
}

Unsigned64 Vmid_alloc::switch_in(Unsigned64 *space_vmid, unsigned cpu, Mword online,
                                 bool *flush_due)
{
  Vmid_percpu &rec = _records(cpu);
  *flush_due = false;

  // Fast path: a rollover on another CPU turns our active to all ones, which the
  // exchange sees, so a stale generation read here never runs unnoticed.
  Unsigned64 vmid = __atomic_load_n(space_vmid, __ATOMIC_RELAXED);
  if ((vmid & Generation_mask) == generation()
      && __atomic_exchange_n(&rec.active, vmid, __ATOMIC_RELAXED) != None)
    return vmid;

  Proc::Status s = _lock.lock();
  vmid = __atomic_load_n(space_vmid, __ATOMIC_RELAXED);
  if ((vmid & Generation_mask) != _generation)
    {
      vmid = new_vmid(vmid, online);
      __atomic_store_n(space_vmid, vmid, __ATOMIC_RELAXED);
    }
  __atomic_store_n(&rec.active, vmid, __ATOMIC_RELAXED);
  if (__atomic_load_n(&_flush_pending, __ATOMIC_RELAXED) & cpu_bit(cpu))
    {
      __atomic_fetch_and(&_flush_pending, ~cpu_bit(cpu), __ATOMIC_RELAXED);
      *flush_due = true;
    }
  _lock.unlock(s);
  return vmid;
}

// Under the lock: a space that some CPU ran at the last rollover keeps its number
// in the new generation.
bool Vmid_alloc::keep_reserved(Unsigned64 old, Mword online)
{
  if (old == None || !used(number(old)))
    return false;
  bool hit = false;
  for (unsigned c = 0; c < Max_cpus; ++c)
    if (online & cpu_bit(c))
      {
        Vmid_percpu &r = _records(c);
        if (r.reserved == old)
          {
            r.reserved = _generation | number(old);
            hit = true;
          }
      }
  return hit;
}

unsigned Vmid_alloc::find_free(unsigned from) const
{
  for (unsigned n = from; n < Numbers; ++n)
    if (!used(n))
      return n;
  return Numbers;
}

Unsigned64 Vmid_alloc::new_vmid(Unsigned64 old, Mword online)
{
  if (keep_reserved(old, online))
    return _generation | number(old);

  // Numbers below the hint were handed out in this generation already; the used
  // bits only mark the reserved ones.
  unsigned n = find_free(_hint);
  if (n == Numbers)
    {
      rollover(online);
      n = find_free(0);
      kassert(n < Numbers);   // at most one reserved number per CPU
    }
  _hint = n + 1;
  return _generation | n;
}

void Vmid_alloc::rollover(Mword online)
{
  Unsigned64 g = __atomic_add_fetch(&_generation, Unsigned64(Generation_step), __ATOMIC_RELAXED);
  if (g == Generation_mask)   // its number 0xff would read as "no VMID"
    __atomic_add_fetch(&_generation, Unsigned64(Generation_step), __ATOMIC_RELAXED);

  for (Mword &w : _used)
    w = 0;
  _hint = 0;

  for (unsigned c = 0; c < Max_cpus; ++c)
    if (online & cpu_bit(c))
      {
        Vmid_percpu &r = _records(c);
        Unsigned64 was = __atomic_exchange_n(&r.active, Unsigned64(None), __ATOMIC_RELAXED);
        if (was != None)
          r.reserved = was;
        if (r.reserved != None)
          _used[number(r.reserved) / 32] |= Mword(1) << (number(r.reserved) % 32);
      }
  __atomic_store_n(&_flush_pending, online, __ATOMIC_RELEASE);
}
