#include "sys/counting_cap_alloc.h"

namespace Tavo {
namespace Util {

namespace {

bool cas(unsigned char *c, unsigned char expected, unsigned char desired)
{
  return __atomic_compare_exchange_n(c, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

unsigned char load(unsigned char const *c) { return __atomic_load_n(c, __ATOMIC_RELAXED); }

[[noreturn]] void slot_is_free(unsigned line)
{
  // The assertion's text names this file and line.
  char text[128];
  char const head[] = __FILE__ ":";
  char const tail[] = ": Assertion \"!_items[c].is_free()\" failed.\n";
  unsigned n = 0;
  for (char c : head)
    if (c)
      text[n++] = c;
  char digits[8];
  unsigned d = 0;
  do
    digits[d++] = char('0' + line % 10);
  while (line /= 10);
  while (d)
    text[n++] = digits[--d];
  for (char c : tail)
    text[n++] = c;
  qb_enter_kdebug_text(text);
}

} // namespace

void unmap_cap(qb_cap_sel_t task, qb_cap_sel_t cap, qb_umword_t unmap_flags)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_UNMAP;
  u->mr[1] = unmap_flags;
  u->mr[2] = qb_fpage_obj(cap, 0, QB_CAP_RIGHTS_RWS).raw;
  qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 0, 0), (task & QB_CAP_MASK) | QB_OP_CALL);
}

long Counting_cap_alloc::slot_of(qb_cap_sel_t cap) const
{
  if (qb_cap_is_invalid(cap))
    return -1;
  long const i = long(cap >> QB_CAP_SHIFT) - _base;
  return i >= 0 && i < _size ? i : -1;
}

unsigned Counting_cap_alloc::count_of(qb_cap_sel_t cap) const
{
  long const i = slot_of(cap);
  return i < 0 ? 0 : load(&_counters[i]);
}

qb_cap_sel_t Counting_cap_alloc::alloc()
{
  long const hint = _hint < 0 || _hint > _size ? 0 : _hint;
  for (long pass = 0; pass < 2; ++pass)
    {
      long const from = pass ? 0 : hint;
      long const to = pass ? hint : _size;
      for (long i = from; i < to; ++i)
        if (load(&_counters[i]) == Free && cas(&_counters[i], Free, Fresh))
          {
            _hint = i + 1;
            return qb_cap_sel_t(_base + i) << QB_CAP_SHIFT;
          }
    }
  return QB_INVALID_CAP;
}

void Counting_cap_alloc::take(qb_cap_sel_t cap)
{
  long const i = slot_of(cap);
  if (i < 0)
    return;
  for (;;)
    {
      unsigned char const v = load(&_counters[i]);
      if (v == Saturated)
        return;
      if (!cas(&_counters[i], v, v + 1))
        continue;
      if (v + 1 == Saturated && _printer && _printer->is_active())
        _printer->printf("Warning: Reference counter of cap 0x%lx now saturated!\n",
                         static_cast<unsigned long>(cap >> QB_CAP_SHIFT));
      return;
    }
}

void Counting_cap_alloc::finish_free(long slot, qb_cap_sel_t task, qb_umword_t unmap_flags)
{
  if (!qb_cap_is_invalid(task))
    unmap_cap(task, qb_cap_sel_t(_base + slot) << QB_CAP_SHIFT, unmap_flags);
  if (_hint > slot)
    _hint = slot;
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&_counters[slot], Free, __ATOMIC_RELAXED);
}

bool Counting_cap_alloc::release(qb_cap_sel_t cap, qb_cap_sel_t task, qb_umword_t unmap_flags)
{
  long const i = slot_of(cap);
  if (i < 0)
    return false;
  if (load(&_counters[i]) == Free)
    slot_is_free(__LINE__);
  unsigned char v;
  do
    {
      v = load(&_counters[i]);
      if (v == Saturated)
        return false;
    }
  while (!cas(&_counters[i], v, v - 1));
  if (v - 1 != Releasing)
    return false;
  finish_free(i, task, unmap_flags);
  return true;
}

void Counting_cap_alloc::free(qb_cap_sel_t cap, qb_cap_sel_t task, qb_umword_t unmap_flags)
{
  long const i = slot_of(cap);
  if (i < 0)
    return;
  if (load(&_counters[i]) == Free)
    slot_is_free(__LINE__);
  finish_free(i, task, unmap_flags);
}

} // namespace Util
} // namespace Tavo
