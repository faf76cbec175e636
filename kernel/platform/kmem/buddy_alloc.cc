#include "platform/kmem/buddy_alloc.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"

Mword Buddy_alloc::map_bytes(Address base, Address end)
{
  Mword blocks = (end - base) >> Min_shift;
  return (blocks + 31) / 32 * 4;
}

int Buddy_alloc::order_of(size_t size)
{
  for (int o = 0; o < int(Num_orders); ++o)
    if (size <= size_t(Min_size) << o)
      return o;
  return -1;
}

void Buddy_alloc::init(Address base, Address end, Mword *map)
{
  kassert(!(base & (Max_size - 1)));
  kassert(end >= base);
  _base = base;
  _end = end;
  _free_map.words = map;
  _free_bytes = 0;
  for (auto &h : _heads)
    h = nullptr;
}

void Buddy_alloc::push(Mword offset, Mword order)
{
  Free_block *b = block_at(offset);
  b->order = order;
  b->next = _heads[order];
  b->pprev = &_heads[order];
  if (b->next)
    b->next->pprev = &b->next;
  _heads[order] = b;
  _free_map.set(offset >> Min_shift);
}

void Buddy_alloc::unlink(Free_block *b)
{
  *b->pprev = b->next;
  if (b->next)
    b->next->pprev = b->pprev;
}

void *Buddy_alloc::alloc(size_t size)
{
  int want = order_of(size);
  if (want < 0)
    return nullptr;

  Mword o = Mword(want);
  while (o < Num_orders && !_heads[o])
    ++o;
  if (o == Num_orders)
    return nullptr;

  Free_block *b = _heads[o];
  unlink(b);
  Mword offset = offset_of(b);
  while (o > Mword(want))
    {
      --o;
      push(offset + (Min_size << o), o);   // the upper half stays free
    }
  _free_map.clear(offset >> Min_shift);
  _free_bytes -= Min_size << want;
  return b;
}

// A free block of a higher order that contains this one: the block is already free.
bool Buddy_alloc::inside_free_block(Mword offset, Mword order) const
{
  for (Mword o = order + 1; o < Num_orders; ++o)
    {
      Mword start = offset & ~((Min_size << o) - 1);
      if (_free_map[start >> Min_shift] && block_at(start)->order >= o)
        return true;
    }
  return false;
}

void Buddy_alloc::release(Mword offset, Mword order)
{
  _free_bytes += Min_size << order;
  while (order < Max_order)
    {
      Mword buddy = offset ^ (Min_size << order);
      if (buddy >= _end - _base || !_free_map[buddy >> Min_shift]
          || block_at(buddy)->order != order)
        break;
      unlink(block_at(buddy));
      _free_map.clear(buddy >> Min_shift);
      offset &= ~(Min_size << order);
      ++order;
    }
  push(offset, order);
}

void Buddy_alloc::free(void *block, size_t size)
{
  kassert(reinterpret_cast<unsigned long>(block) >= _base);
  kassert(reinterpret_cast<unsigned long>(block) < _end);
  kassert(!_free_map[(reinterpret_cast<unsigned long>(block) - _base) / Min_size]);
  int o = order_of(size);
  kassert(o >= 0);
  Mword offset = offset_of(block);
  // A block that is not one of ours would corrupt the lists.
  kassert(!(offset & ((Min_size << o) - 1)));
  kassert((_end - _base) - offset >= (Min_size << o));
  kassert(!inside_free_block(offset, Mword(o)));
  release(offset, Mword(o));
}

Mword Buddy_alloc::free_range(Address start, Address end)
{
  kassert(!(start & (Min_size - 1)));
  kassert(start >= _base && end <= _end);
  Mword handed = 0;
  while (start < end && end - start >= Min_size)
    {
      Mword offset = start - _base;
      Mword o = Max_order;
      while (o && ((offset & ((Min_size << o) - 1)) || end - start < (Min_size << o)))
        --o;
      release(offset, o);
      start += Min_size << o;
      handed += Min_size << o;
    }
  return handed;
}

Mword Buddy_alloc::blocks(Mword order) const
{
  Mword n = 0;
  for (Free_block const *b = _heads[order]; b; b = b->next)
    ++n;
  return n;
}

void Buddy_alloc::dump() const
{
  kprintf("Buddy_alloc [%ld,%ld]\n", long(Min_size), long(Num_orders));
  unsigned long sum = 0;
  for (Mword o = 0; o < Num_orders; ++o)
    {
      Free_block const *b = _heads[o];
      kprintf("  [%ld] %p(%lu)", long(Min_size << o), static_cast<void const *>(b),
              b ? static_cast<unsigned long>(b->order) : 0ul);
      unsigned long n = 1;
      for (b = b ? b->next : nullptr; b && n <= 6; b = b->next, ++n)
        {
          if (n <= 5)
            kprintf(" -> %p(%lu)", static_cast<void const *>(b),
                    static_cast<unsigned long>(b->order));
          else
            kprintf(" ...");
        }
      unsigned long bytes = blocks(o) * (Min_size << o);
      kprintf(" == %luK (%lu)\n", bytes >> 10, bytes);
      sum += bytes;
    }
  kprintf("sum of available memory: %luK (%lu)\n", sum >> 10, sum);
}
