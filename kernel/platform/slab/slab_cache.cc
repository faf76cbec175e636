#include "platform/slab/slab_cache.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/output_lock.h"

// The last 16 bytes of every slab. The list link is {next, address of the previous
// node's next field or of the list head}, so a slab unlinks itself without knowing
// which list it is on.
class Slab_cache::Slab
{
public:
  Slab *_next;
  Slab **_pprev;
  Free_elem *_free;
  uint16_t _elems;
  uint16_t _in_use;

  void *take()
  {
    Free_elem *ret = _free;
    kassert(ret);
    _free = ret->next;
    ++_in_use;
    return ret;
  }

  void give_back(void *elem)
  {
    kassert(_in_use);
    Free_elem *e = static_cast<Free_elem *>(elem);
    e->next = _free;
    _free = e;
    --_in_use;
  }

  bool full() const { return _in_use == _elems; }
};

Slab_cache::Slab_cache(Mword elem_size, Mword alignment, char const *name, Mword min_slab,
                       Mword max_slab)
: _slab_size(min_slab), _name(name)
{
  // A free element's first word links it to the next one: no element may be
  // smaller than, or placed off, a word.
  if (alignment < sizeof(Free_elem))
    alignment = sizeof(Free_elem);
  kassert(!(alignment & (alignment - 1)));
  _elem_size = (elem_size + alignment - 1) & ~(alignment - 1);

  _elems_per_slab = (_slab_size - Header_size) / _elem_size;
  while (_elems_per_slab <= Grow_while_at_most && _slab_size < max_slab)
    {
      _slab_size *= 2;
      _elems_per_slab = (_slab_size - Header_size) / _elem_size;
    }

  // The header counts in 16 bits, and a slab without a single element would never
  // satisfy an allocation.
  kassert(_elems_per_slab >= 1 && _elems_per_slab <= 0xffff);
}

Slab_cache::Slab *Slab_cache::slab_of(void *elem) const
{
  Address base = reinterpret_cast<Address>(elem) & ~(_slab_size - 1);
  return reinterpret_cast<Slab *>(base + _slab_size - Header_size);
}

void *Slab_cache::block_of(Slab *s) const
{
  return reinterpret_cast<char *>(s) + Header_size - _slab_size;
}

Slab_cache::Slab *Slab_cache::build_slab(void *block) const
{
  static_assert(sizeof(Slab) == Header_size, "the slab header is four words");
  Slab *s = reinterpret_cast<Slab *>(static_cast<char *>(block) + _slab_size - Header_size);
  s->_next = nullptr;
  s->_pprev = nullptr;
  s->_elems = uint16_t(_elems_per_slab);
  s->_in_use = 0;

  // Each element points at the one before it; the last one heads the list.
  Free_elem *prev = nullptr;
  char *e = static_cast<char *>(block);
  for (Mword i = 0; i < _elems_per_slab; ++i, e += _elem_size)
    {
      Free_elem *f = reinterpret_cast<Free_elem *>(e);
      f->next = prev;
      prev = f;
    }
  s->_free = prev;
  return s;
}

void Slab_cache::push(Slab **head, Slab *s)
{
  s->_next = *head;
  s->_pprev = head;
  if (*head)
    (*head)->_pprev = &s->_next;
  *head = s;
}

void Slab_cache::unlink(Slab *s)
{
  *s->_pprev = s->_next;
  if (s->_next)
    s->_next->_pprev = s->_pprev;
  s->_next = nullptr;
  s->_pprev = nullptr;
}

Slab_cache::Slab *Slab_cache::take_usable_slab()
{
  if (_partial)
    return _partial;
  Slab *s = _empty;
  if (!s)
    return nullptr;
  unlink(s);
  --_num_empty;
  push(&_partial, s);
  return s;
}

void *Slab_cache::alloc()
{
  Proc::Status st = _lock.lock();
  Slab *s = take_usable_slab();
  Slab *spare = nullptr;

  if (!s)
    {
      // The block allocator may reap caches (this one too): ask it unlocked.
      _lock.unlock(st);
      void *block = block_alloc(_slab_size);
      Slab *fresh = block ? build_slab(block) : nullptr;
      st = _lock.lock();

      // Another CPU may have brought a slab meanwhile; then ours goes back.
      s = take_usable_slab();
      if (s)
        spare = fresh;
      else if (fresh)
        {
          push(&_partial, fresh);
          s = fresh;
        }
      else
        {
          _lock.unlock(st);
          return nullptr;
        }
    }

  void *elem = s->take();
  if (s->full())
    {
      unlink(s);
      push(&_full, s);
    }
  _lock.unlock(st);

  if (spare)
    block_free(block_of(spare), _slab_size);
  return elem;
}

void Slab_cache::free(void *elem)
{
  Proc::Status st = _lock.lock();
  Slab *s = slab_of(elem);
  bool was_full = s->full();
  s->give_back(elem);

  Slab *surplus = nullptr;
  if (s->_in_use == 0)
    {
      unlink(s);
      if (_num_empty >= 2)
        surplus = s;
      else
        {
          push(&_empty, s);
          ++_num_empty;
        }
    }
  else if (was_full)
    {
      unlink(s);
      push(&_partial, s);
    }
  _lock.unlock(st);

  if (surplus)
    block_free(block_of(surplus), _slab_size);
}

size_t Slab_cache::reap()
{
  size_t freed = 0;
  Proc::Status st = _lock.lock();
  while (Slab *s = _empty)
    {
      unlink(s);
      --_num_empty;
      _lock.unlock(st);
      block_free(block_of(s), _slab_size);
      freed += _slab_size;
      st = _lock.lock();
    }
  _lock.unlock(st);
  return freed;
}

Mword Slab_cache::count(Slab const *head)
{
  Mword n = 0;
  for (; head; head = head->_next)
    ++n;
  return n;
}

Mword Slab_cache::count_full() const { return count(_full); }
Mword Slab_cache::count_partial() const { return count(_partial); }
Mword Slab_cache::count_empty() const { return count(_empty); }

namespace {
// Percent of bytes not holding elements; 0 for the quotient when there are no bytes.
unsigned long overhead_percent(Unsigned64 used, Unsigned64 bytes)
{
  return static_cast<unsigned long>(100 - (bytes ? used * 100 / bytes : 0));
}
}

// Called from the debugger with the other CPUs stopped: it reads the lists without
// the lock, which a stopped CPU might hold.
void Slab_cache::debug_dump() const
{
  Output_guard guard;
  kprintf("%s: %lu-KB slabs (elems per slab=%u ", _name, _slab_size / 1024,
          unsigned(_elems_per_slab));

  unsigned full = 0, partial = 0, empty = 0;
  Unsigned64 in_use = 0;
  for (Slab const *s = _full; s; s = s->_next, ++full)
    {
      in_use += s->_in_use;
      if (s->_in_use != s->_elems)
        kprintf("\n*** wrongly-enqueued full slab found");
    }
  kprintf("%u full, ", full);

  for (Slab const *s = _partial; s; s = s->_next, ++partial)
    {
      in_use += s->_in_use;
      if (s->_in_use == 0 || s->_in_use == s->_elems)
        kprintf("\n*** wrongly-enqueued full slab found");
    }
  kprintf("%u used, ", partial);

  for (Slab const *s = _empty; s; s = s->_next, ++empty)
    {
      in_use += s->_in_use;
      if (s->_in_use)
        kprintf("\n*** wrongly-enqueued nonempty slab found");
    }

  unsigned total = full + partial + empty;
  Unsigned64 all_bytes = Unsigned64(total) * _slab_size;
  kprintf("%u empty = %u total) = %lu KB,\n  %u elems (size=%u)", empty, total,
          static_cast<unsigned long>(all_bytes / 1024), unsigned(in_use), unsigned(_elem_size));

  if (!in_use)
    {
      kprintf("\n");
      return;
    }
  Unsigned64 used_bytes = in_use * _elem_size;
  Unsigned64 nonempty_bytes = Unsigned64(full + partial) * _slab_size;
  kprintf(", overhead = %lu B (%lu B)  = %lu%% (%lu%%) \n",
          static_cast<unsigned long>(all_bytes - used_bytes),
          static_cast<unsigned long>(nonempty_bytes - used_bytes),
          overhead_percent(used_bytes, all_bytes), overhead_percent(used_bytes, nonempty_bytes));
}
