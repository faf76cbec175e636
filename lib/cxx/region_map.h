#pragma once
// The address space of one task: regions (address ranges backed by a dataspace at an
// offset, or only reserved) and areas (ranges kept for later attaches), each in an
// address-ordered tree whose keys are inclusive ranges that compare equal when they
// overlap. Regions never overlap each other, nor do areas; a region inside an area is
// the normal case.
//
// Handler: what backs a region. It has the public fields `offset` (64-bit offset into
// the dataspace), `client_cap` and `flags` (the region flags), and the members
// has_ds() and clear(offset, size) (clears part of the dataspace).
// Alloc: alloc(size) -> memory aligned to 8 bytes or null, free(pointer, size).
#include "cxx/avl_tree.h"
#include <new>

namespace Tavo {
namespace Util {

struct Region
{
  unsigned long start;
  unsigned long end;     // inclusive
  unsigned long size() const { return end - start + 1; }
};

template<typename Handler, typename Alloc>
class Region_map
{
public:
  enum : unsigned long
  {
    // Region flags.
    Executable = 0x1, Writable = 0x2, Readable = 0x4, Caching = 0x30,
    Clear_on_detach = 0x200, Pager = 0x400, Reserved = 0x800,
    // Attach flags.
    Search_address = 0x20000, In_area = 0x40000, Attach_flags = 0x1f0000,
    // Detach flags and results.
    Detach_overlap = 0x2, Detach_keep = 0x4,
    Detached_ds = 0, Split_ds = 2, Kept_ds = 1, Detach_again = 4,
    Name_max = 40,
  };
  static constexpr unsigned long Fail = ~0ul;

  struct Node : cxx::Avl_tree_node
  {
    Region key;
    char name[Name_max];
    unsigned char name_len = 0;
    unsigned long long backing_offset = 0;
    Handler handler;
  };

  Region_map(Alloc alloc, unsigned long min, unsigned long max)
    : _alloc(alloc), _min(min), _max(max) {}
  ~Region_map()
  {
    auto dispose = [this](Node *n) { release(n); };
    _regions.remove_all(dispose);
    _areas.remove_all(dispose);
  }
  Region_map(Region_map const &) = delete;
  Region_map &operator=(Region_map const &) = delete;

  unsigned long min_addr() const { return _min; }
  unsigned long max_addr() const { return _max; }

  // The lowest start at or above start (aligned to 2^align) where size bytes up to end
  // overlap no region (and, without In_area, no area); Fail when there is none.
  unsigned long find_free(unsigned long start, unsigned long end, unsigned long size,
                          unsigned char align, unsigned long flags) const
  {
    if (!size || align >= 32 || end < size - 1)
      return Fail;
    unsigned long const a = 1ul << align;
    unsigned long const last = end - (size - 1);
    unsigned long c = (start != Fail && start < end && start >= _min) ? start : _min;
    if (c & (a - 1))
      {
        if (c > ~0ul - (a - 1))
          return Fail;
        c = (c + a - 1) & ~(a - 1);
      }
    for (;;)
      {
        if (c > last)
          return Fail;
        Region const want{ c, c + size - 1 };
        Node const *hit = _regions.find(want);
        if (!hit && !(flags & In_area))
          hit = _areas.find(want);
        if (!hit)
          return c;
        unsigned long const e = hit->key.end;
        if (e >= last || e > ~0ul - a)
          return Fail;
        c = (e + a) & ~(a - 1);
      }
  }

  // Answers the start of the new region, or Fail.
  unsigned long attach(unsigned long start, unsigned long size, unsigned long flags,
                       Handler const &h, unsigned char align = 0, char const *name = nullptr,
                       unsigned name_len = 0, unsigned long long backing_offset = 0)
  {
    if (size <= 1)
      return Fail;
    unsigned long limit = _max;
    if (!(flags & (Search_address | In_area)) && !fits(start, size))
      return Fail;
    if (!(flags & (Search_address | In_area)) && _areas.find(Region{ start, start + size - 1 }))
      return Fail;
    if (flags & In_area)
      {
        if (!fits(start, size))
          return Fail;
        Node const *area = _areas.find(Region{ start, start + size - 1 });
        if (!area || (area->handler.flags & Reserved))
          return Fail;
        // The region lies in that one area.
        if (start < area->key.start)
          return Fail;
        limit = area->key.end;
      }
    if (flags & Search_address)
      {
        start = find_free(start, limit, size, align, flags);
        if (start == Fail)
          return Fail;
      }
    if (!fits(start, size) || start < _min || start + size - 1 > limit)
      return Fail;
    Node *n = make(Region{ start, start + size - 1 }, h);
    if (!n)
      return Fail;
    n->name_len = (unsigned char)(name_len < unsigned(Name_max) ? name_len : unsigned(Name_max));
    for (unsigned i = 0; i < n->name_len; ++i)
      n->name[i] = name[i];
    n->backing_offset = backing_offset;
    if (!_regions.insert(n))
      {
        release(n);
        return Fail;
      }
    return start;
  }

  unsigned long reserve_area(unsigned long start, unsigned long size, unsigned long flags,
                             unsigned char align = 0)
  {
    if (size <= 1)
      return Fail;
    if (!(flags & Search_address))
      {
        if (!fits(start, size) || _areas.find(Region{ start, start + size - 1 }))
          return Fail;
      }
    else
      for (;;)
        {
          unsigned long c = (start >= _min && fits(start, size) && start + size - 1 <= _max)
                            ? start : _min;
          c = find_free(c, _max, size, align, flags);
          if (c == Fail)
            return Fail;
          Node const *a = _areas.find(Region{ c, c + size - 1 });
          if (!a)
            {
              start = c;
              break;
            }
          if (a->key.end >= _max)
            return Fail;
          start = a->key.end + 1;
        }
    Handler h{};
    h.flags = (unsigned short)(flags & 0xffff);
    Node *n = make(Region{ start, start + size - 1 }, h);
    if (!n)
      return Fail;
    if (!_areas.insert(n))
      {
        release(n);
        return Fail;
      }
    return start;
  }

  // Removes the area that contains addr; false when none does.
  bool free_area(unsigned long addr)
  {
    Node *n = _areas.remove(Region{ addr, addr });
    if (!n)
      return false;
    release(n);
    return true;
  }

  // Removes, shrinks or splits the region that overlaps [addr, addr + size - 1]. Answers
  // the result code or -2, -12, -17; *out_region is the detached range, *out_handler
  // the handler of a wholly removed or split region (else a default one).
  long detach(unsigned long addr, unsigned long size, unsigned long flags, Region *out_region,
              Handler *out_handler)
  {
    if (!size)
      return -2;
    unsigned long const d_end = size - 1 > ~0ul - addr ? ~0ul : addr + size - 1;
    Region const d{ addr, d_end };
    Node *g = lowest_overlap(d);
    if (!g)
      return -2;
    *out_handler = Handler{};
    Region const gk = g->key;
    if ((flags & Detach_overlap) || (gk.start >= d.start && gk.end <= d.end))
      {
        _regions.remove(gk);
        clear(g, flags, 0, gk.size());
        *out_region = gk;
        *out_handler = g->handler;
        release(g);
        return more(d) ? Detach_again : Detached_ds;
      }
    if (gk.start < d.start && gk.end <= d.end)
      {
        clear(g, flags, d.start - gk.start, gk.end - d.start + 1);
        shrink_to(g, Region{ gk.start, d.start - 1 }, 0);
        *out_region = Region{ d.start, gk.end };
        return more(d) ? Kept_ds + Detach_again : Kept_ds;
      }
    if (gk.start < d.start)
      {
        clear(g, flags, d.start - gk.start, d.size());
        Handler right = g->handler;
        right.offset += d.end + 1 - gk.start;
        shrink_to(g, Region{ gk.start, d.start - 1 }, 0);
        Node *n = make(Region{ d.end + 1, gk.end }, right);
        if (!n)
          return -12;
        if (!_regions.insert(n))
          {
            release(n);
            return -17;
          }
        *out_region = d;
        *out_handler = g->handler;
        return Split_ds;
      }
    clear(g, flags, 0, d.end - gk.start + 1);
    shrink_to(g, Region{ d.end + 1, gk.end }, d.end + 1 - gk.start);
    *out_region = Region{ gk.start, d.end };
    return more(d) ? Kept_ds + Detach_again : Kept_ds;
  }

  Node *find_region(unsigned long addr) const { return _regions.find(Region{ addr, addr }); }
  Node *find_region(Region const &r) const { return _regions.find(r); }
  Node *find_area(unsigned long addr) const { return _areas.find(Region{ addr, addr }); }
  Node *find_area(Region const &r) const { return _areas.find(r); }

  // The regions (areas) in ascending order from the one that contains addr, or else the
  // first above it: at most max records, ending at the first whose end reaches the
  // map's upper bound. Answers the number written.
  unsigned list_regions(unsigned long addr, Region *out, unsigned max) const
  { return list(_regions, addr, out, max); }
  unsigned list_areas(unsigned long addr, Region *out, unsigned max) const
  { return list(_areas, addr, out, max); }

  template<typename F> void for_each_region(F f) const { _regions.for_each(f); }
  template<typename F> void for_each_area(F f) const { _areas.for_each(f); }

private:
  struct Traits
  {
    static int compare(Region const &k, Node const &n)
    {
      if (k.end < n.key.start)
        return -1;
      if (k.start > n.key.end)
        return 1;
      return 0;
    }
    static Region const &key(Node const &n) { return n.key; }
  };
  using Tree = cxx::Avl_tree<Node, Region, Traits>;

  static bool fits(unsigned long start, unsigned long size)
  { return size && size - 1 <= ~0ul - start; }

  Node *make(Region const &k, Handler const &h)
  {
    void *m = _alloc.alloc(sizeof(Node));
    if (!m)
      return nullptr;
    Node *n = new (m) Node();
    n->key = k;
    n->handler = h;
    return n;
  }

  void release(Node *n)
  {
    n->~Node();
    _alloc.free(n, sizeof(Node));
  }

  // Of the regions overlapping d, the lowest: the client repeats for the rest.
  Node *lowest_overlap(Region const &d) const
  {
    Node *g = _regions.find(d);
    while (g && g->key.start > d.start)
      {
        Node *lower = _regions.find(Region{ d.start, g->key.start - 1 });
        if (!lower)
          break;
        g = lower;
      }
    return g;
  }

  bool more(Region const &d) const { return _regions.find(d) != nullptr; }

  void clear(Node *g, unsigned long flags, unsigned long offs, unsigned long len) const
  {
    unsigned long const f = g->handler.flags;
    if (!(flags & Detach_keep) && (f & Clear_on_detach) && (f & Writable) && g->handler.has_ds())
      g->handler.clear(g->handler.offset + offs, len);
  }

  // Shrinking keeps the node's place in the tree: its neighbours stay outside.
  static void shrink_to(Node *g, Region const &k, unsigned long offset_add)
  {
    g->key = k;
    g->handler.offset += offset_add;
    g->name_len = 0;
    g->backing_offset = 0;
  }

  unsigned list(Tree const &t, unsigned long addr, Region *out, unsigned max) const
  {
    unsigned k = 0;
    auto take = [&](Node *n) {
      if (n->key.end < addr)
        return false;
      if (k == max)
        return true;
      out[k++] = n->key;
      return n->key.end >= _max;
    };
    t.find_first(take);
    return k;
  }

  Alloc _alloc;
  unsigned long _min;
  unsigned long _max;
  Tree _regions;
  Tree _areas;
};

} // namespace Util
} // namespace Tavo
