#include "mem_man.h"
#include "sys/basic_ostream.h"
#include "sys/sys.h"

namespace Kalvo {

namespace {

// Worst case of one operation: the two parts left of a split region, and the new one.
enum : unsigned { Nodes_per_op = 3 };

Region range(Mword start, Mword end) { return Region::make(start, end, 0, 0); }

} // namespace

Mem_man::~Mem_man()
{
  _tree.remove_all([this](Mem_node *n) { _pool->free(n); });
}

void Mem_man::bug(unsigned site) const
{
  static char const *const texts[] = {
    "kalvo/server/src/mem_man:51: Assertion \"!\"BUG\"\" failed.\n",
    "kalvo/server/src/mem_man:71: Assertion \"!\"BUG\"\" failed.\n",
    "kalvo/server/src/mem_man:115: Assertion \"!\"BUG\"\" failed.\n",
    "kalvo/server/src/mem_man:147: Assertion \"!\"BUG\"\" failed.\n",
    "kalvo/server/src/mem_man:271: Assertion \"!\"BUG\"\" failed.\n",
  };
  if (_out)
    {
      *_out << "err=" << Qb::dec << -2 << " dump:\n";
      dump(*_out);
    }
  qb_enter_kdebug_text(texts[site < 5 ? site : 0]);
}

Mem_node *Mem_man::node_at(Mword addr) const { return _tree.find(range(addr, addr)); }

void Mem_man::remove_node(Region const &r, unsigned site)
{
  Mem_node *n = _tree.remove(r);
  if (!n)
    bug(site);
  _pool->free(n);
}

Region const *Mem_man::find(Region const &r, bool overlap) const
{
  Mem_node *n = _tree.find(r);
  if (!n)
    return nullptr;
  // Regions are disjoint: a region that contains the range is the only one it meets.
  if (n->r.contains(r) || overlap)
    return &n->r;
  return nullptr;
}

bool Mem_man::insert(Region const &r)
{
  if (r.owner() == Owner_kalvo)
    return true;
  Mem_node *before = r.start() ? node_at(r.start() - 1) : nullptr;
  Mem_node *after = r.end != ~0u ? node_at(r.end + 1) : nullptr;
  if (before && !before->r.same_kind(r))
    before = nullptr;
  if (after && !after->r.same_kind(r))
    after = nullptr;

  // Growing a neighbour in place keeps the tree's order: nothing lies in between.
  if (before)
    {
      Mword end = r.end;
      if (after)
        {
          end = after->r.end;
          remove_node(after->r, 3);
        }
      before->r.end = end;
      return true;
    }
  if (after)
    {
      after->r.start_owner = r.start_owner;
      return true;
    }
  Mem_node *n = _pool->alloc();
  if (!n)
    return false;
  n->r = r;
  if (!_tree.insert(n))
    bug(3);
  return true;
}

bool Mem_man::add(Region r)
{
  if (!_pool->reserve(Nodes_per_op))
    return false;
  while (Region const *o = find(r, true))
    {
      Region const old = *o;
      Mword const start = old.start() < r.start() ? old.start() : r.start();
      if (old.end > r.end)
        r.end = old.end;
      r.start_owner = start | r.owner();
      remove_node(old, 1);
    }
  return insert(r);
}

bool Mem_man::take(Region const &containing, Region const &req)
{
  Region const c = containing;
  if (c.owner() != Owner_free && c.owner() != req.owner())
    return false;
  if (c.same_kind(req))
    return true;
  if (!c.contains(req) || !_pool->reserve(Nodes_per_op))
    return false;
  // Growing the pool may have taken a page of this very map: look again.
  Region const *now = find(req);
  if (!now || !(*now == c))
    return false;
  take_reserved(c, req);
  return true;
}

void Mem_man::take_reserved(Region const c, Region const &req)
{
  remove_node(c, 0);
  if (c.start() < req.start())
    insert(Region{ c.start_owner, req.start() - 1, c.rights });
  if (req.end < c.end)
    insert(Region::make(req.end + 1, c.end, c.owner(), c.rights));
  insert(req);
}

Mword Mem_man::alloc(Region const &req)
{
  Region const *c = find(req);
  if (!c || !take(*c, req))
    return Failed;
  return req.start();
}

Mword Mem_man::alloc_with_rights(Region const &req, Mword *rights)
{
  Region const *c = find(req);
  if (!c || (req.rights & ~c->rights))
    return Failed;
  Mword const r = c->rights;
  if (!take(*c, Region{ req.start_owner, req.end, r }))
    return Failed;
  *rights = r;
  return req.start();
}

Mword Mem_man::alloc_any(Mword size, Mword owner)
{
  if (size < Page_size || (size & (size - 1)))
    return Failed;
  if (!_pool->reserve(Nodes_per_op))
    return Failed;
  Mword block = 0;
  Mem_node *n = _tree.find_first([&](Mem_node *m) {
    if (m->r.owner() != Owner_free)
      return false;
    Mword const b = (m->r.start() + size - 1) & ~(size - 1);
    // Neither the rounding nor the block's end may wrap past the top of the space.
    if (b < m->r.start() || b + (size - 1) < b || b + (size - 1) > m->r.end)
      return false;
    block = b;
    return true;
  });
  if (!n)
    return Failed;
  take_reserved(n->r, Region::make(block, block + (size - 1), owner, Rights_rwx));
  return block;
}

bool Mem_man::reserve(Region const &r)
{
  // Check every region it meets before changing any.
  bool conflict = false;
  _tree.find_first([&](Mem_node *n) {
    if (n->r.end < r.start() || n->r.start() > r.end)
      return false;
    conflict = n->r.owner() != Owner_free && n->r.owner() != r.owner();
    return conflict;
  });
  if (conflict || !_pool->reserve(Nodes_per_op))
    return false;
  while (Region const *o = find(r, true))
    {
      Region const old = *o;
      remove_node(old, 2);
      // What lies outside the range keeps its owner and rights.
      if (old.start() < r.start())
        insert(Region{ old.start_owner, r.start() - 1, old.rights });
      if (old.end > r.end)
        insert(Region::make(r.end + 1, old.end, old.owner(), old.rights));
    }
  return insert(r);
}

bool Mem_man::morecore()
{
  Mem_node *n = _tree.find_last([](Mem_node *m) {
    return m->r.owner() == Owner_free && m->r.end - m->r.start() >= Page_mask;
  });
  if (!n)
    {
      if (_out)
        *_out << "KALVO: morecore did not find more free memory\n";
      return false;
    }
  // The last whole page of the region (regions end on page boundaries).
  Mword const page = (n->r.end - Page_mask) & ~Page_mask;
  Region const got = Region::make(page, page + Page_mask, Owner_kalvo, Rights_rwx);
  Region const c = n->r;
  // A page at the end of a region shrinks it in place: no node is needed, which is
  // what lets the pool grow when it has none left.
  if (page == c.start())
    remove_node(c, 4);
  else
    n->r.end = page - 1;
  _pool->add_chunk(page, Page_size);
  _pool->count_maintenance(Page_size);
  if (_out)
    {
      *_out << "KALVO: morecore: total=" << Qb::dec << _pool->maintenance() / 1024
            << "kB avail=" << _pool->chunk_bytes() / 1024 << "kB: added ";
      print(*_out, got);
      *_out << "\n";
    }
  return true;
}

void Mem_man::print(Qb::Basic_ostream &out, Region const &r)
{
  out << Qb::hex << "[" << r.owner() << ":" << ((r.rights & 4) ? 'R' : '-')
      << ((r.rights & 2) ? 'W' : '-') << ((r.rights & 1) ? 'X' : '-') << ":" << r.start()
      << ";" << r.end << "]" << Qb::dec;
}

void Mem_man::dump(Qb::Basic_ostream &out) const
{
  _tree.for_each([&](Mem_node *n) {
    print(out, n->r);
    out << "\n";
  });
}

} // namespace Kalvo
