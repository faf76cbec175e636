#pragma once
// A capability-slot allocator over a bitmap: slot numbers base .. base + count - 1,
// handed out as selectors, a hint where the next search starts, and atomic bit
// updates so that two threads never get the same slot.
#include "qb/types.h"
#include "sys/sys.h"

namespace Tavo { namespace Util {

template<unsigned Count>
class Cap_alloc
{
public:
  explicit constexpr Cap_alloc(qb_umword_t base) : _base(base) {}

  qb_cap_sel_t alloc()
  {
    unsigned const hint = _hint;
    if (qb_cap_sel_t c = search(hint, Count); !qb_cap_is_invalid(c))
      return c;
    if (hint > 0)
      return search(0, hint);
    return QB_INVALID_CAP;
  }

  // Only selectors of this allocator's range (and above the fixed slot 0x100).
  void free(qb_cap_sel_t sel)
  {
    qb_umword_t const idx = qb_cap_index(sel);
    if (idx <= 0x100 || idx < _base || idx >= _base + Count)
      return;
    unsigned const slot = idx - _base;
    if (!is_allocated(slot))
      qb_enter_kdebug_text("include/qb/re/util/bitmap_cap_alloc:92: Assertion \"_items.is_allocated(idx)\" failed.\n");
    __atomic_fetch_and(&_bits[slot / 32], ~(1u << (slot % 32)), __ATOMIC_SEQ_CST);
    if (slot < _hint)
      _hint = slot;
  }

  bool owns(qb_cap_sel_t sel) const
  {
    qb_umword_t const idx = qb_cap_index(sel);
    return !qb_cap_is_invalid(sel) && idx > 0x100 && idx >= _base && idx < _base + Count;
  }

  bool is_allocated(unsigned slot) const { return _bits[slot / 32] & (1u << (slot % 32)); }
  qb_umword_t base() const { return _base; }
  static constexpr unsigned count() { return Count; }

private:
  qb_cap_sel_t search(unsigned from, unsigned to)
  {
    for (unsigned s = from; s < to; ++s)
      {
        qb_umword_t const bit = 1u << (s % 32);
        if (_bits[s / 32] & bit)
          continue;
        if (__atomic_fetch_or(&_bits[s / 32], bit, __ATOMIC_SEQ_CST) & bit)
          continue;
        _hint = s + 1;
        return qb_cap_sel(_base + s);
      }
    return QB_INVALID_CAP;
  }

  qb_umword_t _base;
  unsigned _hint = 0;
  qb_umword_t _bits[(Count + 31) / 32] = {};
};

} } // namespace Tavo::Util
