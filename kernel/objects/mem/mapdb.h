#pragma once
// The mapping database: for every physical page, which spaces map it and from whom
// each mapping was derived, so that revoking a page from one space also revokes it
// from everything derived from there. The root pager's identity space owns every
// page from boot on; it has no node of its own (its mapping is implicit), and the
// nodes it maps directly have depth 0.
//
// One table per page size, largest first: a table splits its range into frames of
// its page size; each frame holds the tree of that page as a list in depth-first
// order. A mapping of a smaller page inside a bigger one lives in a sub-table that
// hangs below the bigger page's node (a submap node right after it). The owner of a
// sub-table is the holder of that bigger page.
//
// Keys are 4 KiB page numbers relative to the table; virtual pages are 4 KiB page
// numbers in the holder's space; sizes are in 4 KiB pages.
#include "core/switch_lock.h"
#include "platform/types.h"

class Mem_space;
class Treemap;

// One node of a frame's tree (12 bytes).
class Mapping
{
public:
  enum : unsigned { Max_depth = 255 };

  Mapping *next() const { return _next; }
  // Null marks a submap node.
  Mem_space *space() const { return _space; }
  bool is_submap() const { return _space == nullptr; }
  unsigned depth() const { return _data & 0xff; }
  // The virtual page in units of the table's page size.
  Mword page() const { return _data >> 8; }
  Treemap *submap() const { return reinterpret_cast<Treemap *>(_data); }

private:
  friend class Mapdb;

  void set(Mem_space *s, unsigned depth, Mword page) { _space = s; _data = (page << 8) | depth; }
  void set_submap(Treemap *t) { _space = nullptr; _data = reinterpret_cast<Mword>(t); }

  Mapping *_next;
  Mem_space *_space;
  Mword _data;        // depth in bits 0-7, page in bits 8-31; the sub-table of a submap node
};

// A frame: the head of its tree (null: only the table's owner maps it) and its lock.
struct Mapdb_frame
{
  Mapping *first = nullptr;
  Switch_lock lock;
};

// One table of frames of one page size (28 bytes).
class Treemap
{
public:
  Mword key_end() const { return _key_end; }
  Mem_space *owner() const { return _owner_id; }
  Mword page_offset() const { return _page_offset; }
  unsigned page_shift() const { return _page_shift; }
  Mapdb_frame *frame(Mword i) const { return &_frames[i]; }
  unsigned const *sub_shifts() const { return _sub_shifts; }
  unsigned sub_shifts_num() const { return _sub_shifts_num; }
  // The pages one frame covers.
  Mword frame_pages() const { return Mword(1) << _page_shift; }

  // Bytes charged to the owner for the table: the frame array as allocated (whole
  // KiB) and the object.
  Mword own_charge() const { return frames_bytes(_key_end) + sizeof(Treemap); }
  // What moves with the table when its owner's mapping changes hands: this table
  // and, below the frames' implicit owner mappings, the submap nodes and sub-tables
  // the owner was charged for.
  Mword quota_size() const;

  static Mword frames_bytes(Mword frames) { return (frames * sizeof(Mapdb_frame) + 1023) & ~Mword(1023); }

private:
  friend class Mapdb;

  // A table of 1 << (address_bits - sub_shifts[0]) frames; null when memory or the
  // owner's quota runs out (nothing stays charged then).
  static Treemap *create(unsigned address_bits, Mem_space *owner, Mword page_offset,
                         unsigned const *sub_shifts, unsigned sub_shifts_num);
  // Frees every frame's tree (sub-tables included), the frames and the object, and
  // refunds the owner.
  void destroy();
  void set_owner(Mem_space *owner, Mword page_offset);

  Mword _key_end;
  Mem_space *_owner_id;
  Mword _page_offset;
  unsigned _page_shift;
  Mapdb_frame *_frames;
  unsigned const *_sub_shifts;
  unsigned _sub_shifts_num;
};

class Mapdb
{
public:
  enum : unsigned { Max_num_page_sizes = 7, Address_bits = 32, Base_order = 12 };

  // A mapping as the operations pass it around: the word that points at its node
  // (the static null word for a frame's implicit owner mapping), its table and its
  // frame. A handle that lookup filled holds its frame's lock until clear().
  struct Frame
  {
    Mapping **link = nullptr;
    Treemap *treemap = nullptr;
    Mapdb_frame *frame = nullptr;

    Mapping *mapping() const { return *link; }
    bool is_owner() const { return *link == nullptr; }
    bool valid() const { return frame != nullptr; }
    // The holder and the virtual 4 KiB page at which it maps the frame's start.
    Mem_space *space() const;
    Mword virt_page() const;
    unsigned page_shift() const { return treemap->_page_shift; }
    // Releases the frame lock and empties the handle.
    void clear();
  };

  constexpr Mapdb() = default;
  Mapdb(Mapdb const &) = delete;
  Mapdb &operator=(Mapdb const &) = delete;

  // Builds the level list from the page orders (largest first, the last one 12)
  // and the top table, owned by root. Prints each level's order.
  void init(Mem_space *root, unsigned const *orders, unsigned num_orders);
  bool constructed() const { return _constructed; }
  Treemap *treemap() const { return _treemap.get(); }
  unsigned const *levels() const { return _levels; }
  unsigned num_levels() const { return _num_levels; }

  bool valid_address(Mword phys_page) const;

#ifndef __arm__
  // The kernel's database lives as long as the kernel; a host test frees a database
  // of its own with everything in it, so that what remains afterwards is a leak.
  void destroy_for_test()
  {
    if (_treemap.t)
      _treemap.t->destroy();
    _treemap.t = nullptr;
    _constructed = false;
  }
#endif

  // space's mapping of the page key at virt_page. On success h holds it with its
  // frame (and only that frame) locked.
  static bool lookup(Treemap *t, Mword key, Mem_space *space, Mword virt_page, Frame *h);

  // A new mapping of size pages (a page size of this or a smaller table) below
  // the parent, whose frame the caller holds locked. The new mapping maps the
  // parent's pages from key_offset on (4 KiB pages relative to the parent's frame).
  // Answers its handle (with no lock held), or an empty one when the depth, the
  // quota or the memory does not allow it; nothing stays charged then.
  static Frame insert(Frame const &parent, Mem_space *space, Mword virt_page, Mword size,
                      Mword key_offset = 0);

  // The sender's mapping of src_key at src_page and the receiver's of dst_key at
  // dst_page, both in one call so that a shared frame is locked once. Both
  // handles must be empty on entry. Answers
  //   -1  one of them is missing (no lock held, both handles empty);
  //    0  the receiver's mapping is a direct child of the sender's;
  //    2  the sender's mapping lies in the receiver's subtree (or is the same one);
  //    1  both found, related in no other way.
  // On 0, 1 and 2 each handle holds its frame locked; when both are in the same
  // frame it is locked once, and the caller releases it once.
  static int lookup_src_dst(Treemap *t, Mem_space *src, Mword src_key, Mword src_page,
                            Mem_space *dst, Mword dst_key, Mword dst_page,
                            Frame *src_frame, Frame *dst_frame);

  // Moves the mapping to space at virt_page; false (nothing changed) when the new
  // space's quota refuses the charges or the mapping is an implicit owner's.
  static bool grant(Frame const &h, Mem_space *space, Mword virt_page);

  // Removes what was derived from the mapping within [offset, offset + size) (4 KiB
  // pages relative to its frame), and with me_too the mapping itself. The caller
  // keeps h's frame locked; with me_too h is spent.
  static void flush(Frame const &h, bool me_too, Mword offset, Mword size);

  // Calls fn(space, virt_page, page_shift) for every mapping derived from h that
  // overlaps [offset, offset + size), parents before children.
  template<typename Fn>
  static void foreach_derived(Frame const &h, Mword offset, Mword size, Fn &&fn);

private:
  friend class Treemap;

  struct Range { Mword first, end; };    // frame indices of a sub-table, half-open
  // Keeps the top table under the name its assertion speaks of.
  struct Top
  {
    Treemap *t = nullptr;
    Treemap *get() const { return t; }
  };

  static Mapping *null_link;              // the implicit owner mapping's word

  static void lock(Mapdb_frame *f);
  static void unlock(Mapdb_frame *f);
  static Range overlap(Treemap const *sub, Mword offset, Mword size);
  static Frame insert_here(Frame const &parent, Mem_space *space, Mword virt_page);
  static Frame insert_below(Frame const &parent, Mem_space *space, Mword virt_page, Mword size,
                            Mword key_offset);
  static bool charge(Mem_space *s, Mword bytes);
  static void refund(Mem_space *s, Mword bytes);
  static Mapping **submap_link(Frame const &h);
  static Mapping **after_node(Frame const &h);
  static void erase(Mapping **link);
  static void free_list(Mapping **head);
  static bool in_subtree(Mapping const *m, int depth)
  { return m && (m->is_submap() || int(m->depth()) > depth); }

  struct Pair_search;
  static void search_pair(Treemap *t, Mapdb_frame *f, Mword const keys[2], int const in[2],
                          unsigned want, Pair_search &p);
  static void search_sub(Treemap *t, Treemap *sub, Mword const keys[2], int const st[2],
                         bool const prev[2], Pair_search &p);

  template<typename Fn>
  static void visit_list(Treemap *t, Mapping *from, int depth, Fn &fn);
  template<typename Fn>
  static void visit_frame(Treemap *t, Mword i, Fn &fn);

  Top _treemap;
  bool _constructed = false;
  unsigned _levels[Max_num_page_sizes] = {};
  unsigned _num_levels = 0;
};

// The kernel's database, built by init_mapdb_mem.
Mapdb *mapdb_instance();
// The boot workload's step with the root pager's space, before the first capability
// is mapped: closes the page-size list and builds the database from it.
void init_mapdb_mem(Mem_space *root);

// ---------------------------------------------------------------------------

template<typename Fn>
void Mapdb::visit_frame(Treemap *t, Mword i, Fn &fn)
{
  Mapdb_frame *f = t->frame(i);
  lock(f);
  visit_list(t, f->first, -1, fn);
  unlock(f);
}

// Every node from `from` on that is deeper than depth, with everything hanging
// below them; frames of sub-tables are locked while they are visited.
template<typename Fn>
void Mapdb::visit_list(Treemap *t, Mapping *from, int depth, Fn &fn)
{
  for (Mapping *m = from; in_subtree(m, depth); m = m->next())
    {
      if (!m->is_submap())
        {
          fn(m->space(), m->page() << t->_page_shift, t->_page_shift);
          continue;
        }
      Treemap *sub = m->submap();
      for (Mword i = 0; i < sub->_key_end; ++i)
        visit_frame(sub, i, fn);
    }
}

template<typename Fn>
void Mapdb::foreach_derived(Frame const &h, Mword offset, Mword size, Fn &&fn)
{
  if (!size)
    return;
  Mapping **after = after_node(h);
  int depth = h.is_owner() ? -1 : int(h.mapping()->depth());
  Mapping *m = *after;
  if (m && m->is_submap())
    {
      Treemap *sub = m->submap();
      Range r = overlap(sub, offset, size);
      for (Mword i = r.first; i < r.end; ++i)
        visit_frame(sub, i, fn);
      m = m->next();
    }
  visit_list(h.treemap, m, depth, fn);
}
