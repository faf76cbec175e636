#include "objects/mem/mapdb.h"
#include <new>
#include "objects/mem/mapdb_mem.h"
#include "objects/mem/mem_space.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/startup/startup.h"

static_assert(sizeof(Mapping) == 12, "three words a node");
static_assert(sizeof(Mapdb_frame) == 8, "list head and lock");
static_assert(sizeof(Treemap) == 28, "seven words a table");

Mapping *Mapdb::null_link;

// ---------------------------------------------------------------------------
// Charges, locks, small steps

bool Mapdb::charge(Mem_space *s, Mword bytes)
{
  Memory_quota *q = s->quota();
  return !q || q->alloc(bytes);
}

void Mapdb::refund(Mem_space *s, Mword bytes)
{
  if (Memory_quota *q = s->quota())
    q->free(bytes);
}

// During the single-threaded boot and shutdown there is no context to own a lock.
void Mapdb::lock(Mapdb_frame *f)
{
  if (kernel_running)
    f->lock.lock();
}

void Mapdb::unlock(Mapdb_frame *f)
{
  if (kernel_running)
    f->lock.clear();
}

Mem_space *Mapdb::Frame::space() const
{ return is_owner() ? treemap->_owner_id : mapping()->space(); }

Mword Mapdb::Frame::virt_page() const
{
  if (!is_owner())
    return mapping()->page() << treemap->_page_shift;
  Mword index = Mword(frame - treemap->_frames);
  return treemap->_page_offset + (index << treemap->_page_shift);
}

void Mapdb::Frame::clear()
{
  if (frame)
    unlock(frame);
  *this = Frame();
}

// The word after which the mapping's submap node and children follow.
Mapping **Mapdb::after_node(Frame const &h)
{ return h.is_owner() ? &h.frame->first : &h.mapping()->_next; }

Mapping **Mapdb::submap_link(Frame const &h)
{
  Mapping **a = after_node(h);
  return *a && (*a)->is_submap() ? a : nullptr;
}

// Unlinks and frees one node; a submap node takes its sub-table with it.
void Mapdb::erase(Mapping **link)
{
  Mapping *m = *link;
  *link = m->_next;
  if (m->is_submap())
    {
      Treemap *sub = m->submap();
      Mem_space *owner = sub->_owner_id;
      sub->destroy();
      refund(owner, sizeof(Mapping));
    }
  else
    refund(m->space(), sizeof(Mapping));
  Mapdb_mem::free_mapping(m);
}

void Mapdb::free_list(Mapping **head)
{
  while (*head)
    erase(head);
}

// The sub-table frames that [offset, offset + size) of the bigger page touches.
Mapdb::Range Mapdb::overlap(Treemap const *sub, Mword offset, Mword size)
{
  Mword total = sub->_key_end << sub->_page_shift;
  if (!size || offset >= total)
    return Range{0, 0};
  Mword end = size > total - offset ? total : offset + size;
  return Range{offset >> sub->_page_shift,
               (end + sub->frame_pages() - 1) >> sub->_page_shift};
}

// ---------------------------------------------------------------------------
// Tables

Treemap *Treemap::create(unsigned address_bits, Mem_space *owner, Mword page_offset,
                         unsigned const *sub_shifts, unsigned sub_shifts_num)
{
  unsigned shift = sub_shifts[0];
  Mword frames = Mword(1) << (address_bits - shift);
  Mword bytes = frames_bytes(frames);
  if (!Mapdb::charge(owner, bytes + sizeof(Treemap)))
    return nullptr;

  void *fmem = Mapdb_mem::alloc_frames(bytes);
  void *tmem = fmem ? Mapdb_mem::alloc_treemap() : nullptr;
  if (!tmem)
    {
      if (fmem)
        Mapdb_mem::free_frames(bytes, fmem);
      Mapdb::refund(owner, bytes + sizeof(Treemap));
      return nullptr;
    }

  Mapdb_frame *f = static_cast<Mapdb_frame *>(fmem);
  for (Mword i = 0; i < frames; ++i)
    new (&f[i]) Mapdb_frame();

  Treemap *t = static_cast<Treemap *>(tmem);
  t->_key_end = frames;
  t->_owner_id = owner;
  t->_page_offset = page_offset;
  t->_page_shift = shift;
  t->_frames = f;
  t->_sub_shifts = sub_shifts + 1;
  t->_sub_shifts_num = sub_shifts_num - 1;
  return t;
}

// Holders of a frame lock may still be inside (a lookup keeps only the deepest
// frame locked), so each frame is taken before its tree goes.
void Treemap::destroy()
{
  for (Mword i = 0; i < _key_end; ++i)
    {
      Mapdb::lock(&_frames[i]);
      Mapdb::free_list(&_frames[i].first);
      Mapdb::unlock(&_frames[i]);
    }
  Mem_space *owner = _owner_id;
  Mword charge = own_charge();
  Mapdb_mem::free_frames(frames_bytes(_key_end), _frames);
  Mapdb_mem::free_treemap(this);
  Mapdb::refund(owner, charge);
}

// A submap node at the head of a frame belongs to the frame's implicit owner, that
// is to this table's owner; submap nodes further down belong to other holders.
Mword Treemap::quota_size() const
{
  Mword size = own_charge();
  for (Mword i = 0; i < _key_end; ++i)
    if (Mapping *m = _frames[i].first; m && m->is_submap())
      size += sizeof(Mapping) + m->submap()->quota_size();
  return size;
}

void Treemap::set_owner(Mem_space *owner, Mword page_offset)
{
  _owner_id = owner;
  _page_offset = page_offset;
  for (Mword i = 0; i < _key_end; ++i)
    if (Mapping *m = _frames[i].first; m && m->is_submap())
      m->submap()->set_owner(owner, page_offset + (i << _page_shift));
}

// ---------------------------------------------------------------------------
// The database

void Mapdb::init(Mem_space *root, unsigned const *orders, unsigned num_orders)
{
  unsigned current = Address_bits;
  unsigned next_size = 0;
  unsigned idx = 0;
  for (;;)
    {
      while (next_size < num_orders && orders[next_size] >= current)
        ++next_size;
      unsigned order = next_size < num_orders ? orders[next_size] : unsigned(Base_order);
      // A level spans at most 12 bits of address, so that a table's frame array
      // stays small; bigger gaps between page sizes get levels of their own.
      if (current - order > 12)
        order = current - 12;
      else
        ++next_size;
      kassert(idx < Max_num_page_sizes);
      kprintf("MDB: use page size: %u\n", order);
      _levels[idx++] = order - Base_order;
      current = order;
      if (order <= Base_order)
        break;
    }
  _num_levels = idx;

  kassert(!_constructed);
  _treemap.t = Treemap::create(Address_bits - Base_order, root, 0, _levels, _num_levels);
  kassert(_treemap.get());
  _constructed = true;
}

bool Mapdb::valid_address(Mword phys_page) const
{
  Treemap const *t = _treemap.get();
  return phys_page < t->_page_offset + (t->_key_end << t->_page_shift);
}

bool Mapdb::lookup(Treemap *t, Mword key, Mem_space *search_space, Mword virt_page, Frame *h)
{
  auto trunc_to_page = [t](Mword k) { return k >> t->_page_shift; };
  Mword const _key_end = t->_key_end;
  kassert(trunc_to_page(key) < _key_end);

  Mapdb_frame *f = t->frame(trunc_to_page(key));
  lock(f);
  if (search_space->is_identity_space())
    {
      Mem_space *const _owner_id = t->_owner_id;
      kassert(_owner_id == search_space);
      *h = Frame{&null_link, t, f};
      return true;
    }

  Mword page = virt_page >> t->_page_shift;
  for (Mapping **l = &f->first; *l; l = &(*l)->_next)
    {
      Mapping *m = *l;
      if (m->is_submap())
        {
          if (lookup(m->submap(), key & (t->frame_pages() - 1), search_space, virt_page, h))
            {
              unlock(f);
              return true;
            }
        }
      else if (m->space() == search_space && m->page() == page)
        {
          *h = Frame{l, t, f};
          return true;
        }
    }
  unlock(f);
  return false;
}

Mapdb::Frame Mapdb::insert(Frame const &parent, Mem_space *space, Mword virt_page, Mword size,
                           Mword key_offset)
{
  if (size == parent.treemap->frame_pages())
    return insert_here(parent, space, virt_page);
  kassert(size < parent.treemap->frame_pages());
  return insert_below(parent, space, virt_page, size, key_offset);
}

// A node of the parent's own page size: right after the parent and its submap node,
// so that it is the parent's first child.
Mapdb::Frame Mapdb::insert_here(Frame const &parent, Mem_space *space, Mword virt_page)
{
  unsigned depth = 0;
  if (Mapping *pm = parent.mapping())
    {
      if (pm->depth() >= Mapping::Max_depth)
        return Frame();
      depth = pm->depth() + 1;
    }
  if (!charge(space, sizeof(Mapping)))
    return Frame();
  void *mem = Mapdb_mem::alloc_mapping();
  if (!mem)
    {
      refund(space, sizeof(Mapping));
      return Frame();
    }

  Mapping **after = after_node(parent);
  if (*after && (*after)->is_submap())
    after = &(*after)->_next;
  Mapping *n = new (mem) Mapping;
  n->set(space, depth, virt_page >> parent.treemap->_page_shift);
  n->_next = *after;
  *after = n;
  return Frame{after, parent.treemap, parent.frame};
}

// A smaller page: into the parent's sub-table (made on first use), below the
// sub-table's implicit owner mapping, which is the parent's.
Mapdb::Frame Mapdb::insert_below(Frame const &parent, Mem_space *space, Mword virt_page,
                                 Mword size, Mword key_offset)
{
  Treemap *t = parent.treemap;
  Mapping **link = submap_link(parent);
  bool created = false;
  if (!link)
    {
      unsigned const _sub_shifts_num = t->_sub_shifts_num;
      kassert(_sub_shifts_num > 0);
      Mem_space *owner = parent.space();
      if (!charge(owner, sizeof(Mapping)))
        return Frame();
      void *mem = Mapdb_mem::alloc_mapping();
      Treemap *sub = mem ? Treemap::create(t->_page_shift, owner, parent.virt_page(),
                                           t->_sub_shifts, t->_sub_shifts_num)
                         : nullptr;
      if (!sub)
        {
          if (mem)
            Mapdb_mem::free_mapping(mem);
          refund(owner, sizeof(Mapping));
          return Frame();
        }
      link = after_node(parent);
      Mapping *n = new (mem) Mapping;
      n->set_submap(sub);
      n->_next = *link;
      *link = n;
      created = true;
    }

  Treemap *sub = (*link)->submap();
  Mword key = key_offset >> sub->_page_shift;
  Mword const _key_end = sub->_key_end;
  kassert(key < _key_end);
  Mapdb_frame *sf = sub->frame(key);
  lock(sf);
  Frame r = insert(Frame{&null_link, sub, sf}, space, virt_page, size,
                   key_offset & (sub->frame_pages() - 1));
  unlock(sf);
  // A failed insert leaves nothing behind, not even the table made for it.
  if (!r.valid() && created)
    erase(link);
  return r;
}

// ---------------------------------------------------------------------------
// The sender's and the receiver's mapping of one frame

// What lookup_src_dst looks for: target 0 is the sender's mapping, target 1 the
// receiver's. How they relate is decided when the second one is found: in
// depth-first order an ancestor always comes first, so it is the one whose
// subtree is still open then.
struct Mapdb::Pair_search
{
  enum : int
  {
    Not_open = -3,   // not found yet at this level, or its subtree has ended
    Above = -2,      // found further up: this whole list lies in its subtree
    Owner = -1,      // it is this list's implicit owner mapping
                     // >= 0: found in this list at that depth, subtree still open
  };

  struct Target
  {
    Mem_space *space;
    Mword page;
    Frame *h;
    bool found;
  };

  Target t[2];
  bool sender_below_receiver = false;
  bool direct_child = false;

  bool done() const { return t[0].found && t[1].found; }
  bool holds(Mapdb_frame const *f) const
  { return (t[0].found && t[0].h->frame == f) || (t[1].found && t[1].h->frame == f); }
};

// Walks the list of frame f of table t, which the caller holds locked, for the
// targets in want (bit i: target i); keys are relative to t, in gives the
// targets' states on entry.
void Mapdb::search_pair(Treemap *t, Mapdb_frame *f, Mword const keys[2], int const in[2],
                        unsigned want, Pair_search &p)
{
  int st[2] = { in[0], in[1] };
  // Whether the node just passed is target i: a submap node that follows it
  // holds pieces of target i's own page.
  bool prev[2] = { in[0] == Pair_search::Owner, in[1] == Pair_search::Owner };

  for (Mapping **l = &f->first; *l && !p.done(); l = &(*l)->_next)
    {
      Mapping *m = *l;
      if (m->is_submap())
        {
          Mword sub_keys[2] = { keys[0], keys[1] };
          for (unsigned i = 0; i < 2; ++i)
            if (!(want & (1u << i)))
              sub_keys[i] = ~Mword(0);     // searched elsewhere
          search_sub(t, m->submap(), sub_keys, st, prev, p);
          prev[0] = prev[1] = false;
          continue;
        }

      int d = int(m->depth());
      for (int &s : st)
        if (s >= 0 && d <= s)
          s = Pair_search::Not_open;

      bool hit[2];
      for (unsigned i = 0; i < 2; ++i)
        {
          Pair_search::Target &g = p.t[i];
          hit[i] = (want & (1u << i)) && !g.found && m->space() == g.space
                   && m->page() == g.page >> t->_page_shift;
          if (hit[i])
            {
              g.found = true;
              *g.h = Frame{ l, t, f };
            }
        }

      if (hit[0] && (hit[1] || st[1] != Pair_search::Not_open))
        p.sender_below_receiver = true;
      else if (hit[1] && st[0] != Pair_search::Not_open)
        p.direct_child = st[0] == Pair_search::Owner ? d == 0 : st[0] >= 0 && d == st[0] + 1;

      for (unsigned i = 0; i < 2; ++i)
        {
          if (hit[i])
            st[i] = d;
          prev[i] = hit[i];
        }
    }
}

// Descends from a submap node of t into its sub-table for the targets whose keys
// are not ~0 (and not found yet); each sub-frame visited is locked and stays so
// only when a found mapping lives there.
void Mapdb::search_sub(Treemap *t, Treemap *sub, Mword const keys[2], int const st[2],
                       bool const prev[2], Pair_search &p)
{
  int in[2];
  Mword sub_keys[2];
  Mword idx[2];
  for (unsigned i = 0; i < 2; ++i)
    {
      in[i] = prev[i] ? int(Pair_search::Owner)
              : st[i] != Pair_search::Not_open ? int(Pair_search::Above)
                                               : int(Pair_search::Not_open);
      sub_keys[i] = keys[i] & (t->frame_pages() - 1);
      idx[i] = sub_keys[i] >> sub->_page_shift;
    }

  bool searching[2] = { keys[0] != ~Mword(0) && !p.t[0].found,
                        keys[1] != ~Mword(0) && !p.t[1].found };
  for (unsigned i = 0; i < 2; ++i)
    {
      if (!searching[i])
        continue;
      // Both in one sub-frame: one walk, so that their relation shows.
      unsigned want = 1u << i;
      unsigned j = 1 - i;
      if (searching[j] && idx[j] == idx[i])
        {
          want |= 1u << j;
          searching[j] = false;
        }
      Mapdb_frame *sf = sub->frame(idx[i]);
      lock(sf);
      search_pair(sub, sf, sub_keys, in, want, p);
      if (!p.holds(sf))
        unlock(sf);
    }
}

int Mapdb::lookup_src_dst(Treemap *t, Mem_space *src, Mword src_key, Mword src_page,
                          Mem_space *dst, Mword dst_key, Mword dst_page,
                          Frame *src_frame, Frame *dst_frame)
{
  kassert(!src_frame->frame);
  kassert(!dst_frame->frame);
  Mword const _key_end = t->_key_end;
  Mword const src_k = src_key >> t->_page_shift;
  Mword const dst_k = dst_key >> t->_page_shift;
  kassert(src_k < _key_end);
  kassert(dst_k < _key_end);

  // A mapping covers only pages of its own frame, so mappings in two frames are
  // never one another's ancestors.
  if (src_k != dst_k)
    {
      if (!lookup(t, dst_key, dst, dst_page, dst_frame))
        return -1;
      if (!lookup(t, src_key, src, src_page, src_frame))
        {
          dst_frame->clear();
          return -1;
        }
      return 1;
    }

  Mapdb_frame *f = t->frame(src_k);
  lock(f);

  Pair_search p;
  p.t[0] = Pair_search::Target{ src, src_page, src_frame, false };
  p.t[1] = Pair_search::Target{ dst, dst_page, dst_frame, false };
  int in[2] = { Pair_search::Not_open, Pair_search::Not_open };
  Mem_space *const _owner_id = t->_owner_id;
  // The identity space's mapping is the frame's implicit owner: everything in
  // the frame is derived from it.
  if (src->is_identity_space())
    {
      kassert(src == _owner_id);
      *src_frame = Frame{ &null_link, t, f };
      p.t[0].found = true;
      in[0] = Pair_search::Owner;
    }
  if (dst->is_identity_space())
    {
      kassert(dst == _owner_id);
      *dst_frame = Frame{ &null_link, t, f };
      p.t[1].found = true;
      in[1] = Pair_search::Owner;
    }

  if (p.done())
    return 2;                   // the identity space onto itself: one mapping

  Mword keys[2] = { src_key, dst_key };
  search_pair(t, f, keys, in, 3, p);
  if (!p.holds(f))
    unlock(f);

  if (!p.done())
    {
      for (Pair_search::Target &g : p.t)
        if (g.found)
          g.h->clear();
      return -1;
    }
  if (p.sender_below_receiver)
    return 2;
  return p.direct_child ? 0 : 1;
}

bool Mapdb::grant(Frame const &h, Mem_space *space, Mword virt_page)
{
  // The identity space's mapping is implicit: there is no node to move.
  if (h.is_owner())
    return false;

  Mapping *m = h.mapping();
  Treemap *t = h.treemap;
  Mword page = virt_page >> t->_page_shift;
  Mapping **sub_link = submap_link(h);
  Treemap *sub = sub_link ? (*sub_link)->submap() : nullptr;

  Mem_space *old = m->space();
  if (space != old)
    {
      // The node, its submap node and the sub-table with what hangs below its
      // implicit owner mappings: all of it was charged to the holder.
      Mword bytes = sizeof(Mapping) + (sub ? sizeof(Mapping) + sub->quota_size() : 0);
      if (!charge(space, bytes))
        return false;
      refund(old, bytes);
    }
  m->set(space, m->depth(), page);
  if (sub)
    sub->set_owner(space, page << t->_page_shift);
  return true;
}

void Mapdb::flush(Frame const &h, bool me_too, Mword offset, Mword size)
{
  Mapping *m = h.mapping();
  bool erase_me = me_too && m;      // the implicit owner mapping cannot go
  int depth = m ? int(m->depth()) : -1;
  Mapping **pos = after_node(h);

  if (*pos && (*pos)->is_submap())
    {
      Treemap *sub = (*pos)->submap();
      // Without its mapping the sub-table would hang below the wrong node.
      if (erase_me || (offset == 0 && size >= h.treemap->frame_pages()))
        erase(pos);
      else
        {
          Range r = overlap(sub, offset, size);
          for (Mword i = r.first; i < r.end; ++i)
            {
              Mapdb_frame *f = sub->frame(i);
              lock(f);
              free_list(&f->first);
              unlock(f);
            }
          pos = &(*pos)->_next;
        }
    }

  while (in_subtree(*pos, depth))
    erase(pos);

  if (erase_me)
    erase(h.link);
}

// ---------------------------------------------------------------------------
// The kernel's instance

namespace {
constinit Mapdb kernel_mapdb;
}

Mapdb *mapdb_instance() { return &kernel_mapdb; }

void init_mapdb_mem(Mem_space *root)
{
  Mem_space::finish_page_sizes();
  unsigned orders[Mapdb::Max_num_page_sizes];
  unsigned n = Mem_space::num_page_sizes();
  kassert(n <= Mapdb::Max_num_page_sizes);
  for (unsigned i = 0; i < n; ++i)
    orders[i] = Mem_space::page_size(i);
  kernel_mapdb.init(root, orders, n);
}
