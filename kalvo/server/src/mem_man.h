#pragma once
// A map of physical address space: disjoint regions in an address-ordered AVL tree,
// each with its owner and rights. The root pager keeps two, RAM and I/O memory.
#include "node_pool.h"

namespace Qb { class Basic_ostream; }

namespace Kalvo {

class Mem_man
{
public:
  enum : Mword { Failed = ~0u };

  Mem_man(Node_pool *pool, Qb::Basic_ostream *out) : _pool(pool), _out(out) {}
  ~Mem_man();

  // The region that wholly contains r's range; with overlap, else the first region
  // found that overlaps it.
  Region const *find(Region const &r, bool overlap = false) const;

  // Inserts r, merged with equal neighbours that touch it; owner 2 is not stored.
  // Fails (nothing changed) only without a node.
  bool insert(Region const &r);
  // r absorbs every region it overlaps (r's owner and rights), then is inserted.
  bool add(Region r);
  // Makes req's range, inside the region that contains it, req's owner's with req's
  // rights. Refused when that region has another owner (not free, not req's).
  bool take(Region const &containing, Region const &req);
  // find, then take: the start of req, or Failed.
  Mword alloc(Region const &req);
  // Like alloc, but req's rights must be a subset of the containing region's, whose
  // rights the range gets and *rights answers.
  Mword alloc_with_rights(Region const &req, Mword *rights);
  // The lowest free block of size bytes (a power of two, 4 KiB or more) aligned to its
  // size, taken for owner with rights 7; Failed when none fits.
  Mword alloc_any(Mword size, Mword owner);
  // r's range becomes r's owner's over free regions and regions of the same owner,
  // with parts no region covers added; fails (nothing changed) when any part belongs
  // to another owner. Owner 2 thereby removes the range from the map.
  bool reserve(Region const &r);
  // Gives the pool the last page of the highest free region.
  bool morecore();

  void dump(Qb::Basic_ostream &out) const;
  static void print(Qb::Basic_ostream &out, Region const &r);

  template<typename F> void for_each(F f) const
  { _tree.for_each([&](Mem_node *n) { f(n->r); }); }

private:
  struct Traits
  {
    // A range lies below a region when it ends before its start, above it when it
    // starts after its end; otherwise it overlaps.
    static int compare(Region const &k, Mem_node const &n)
    {
      if (k.end < n.r.start())
        return -1;
      if (k.start() > n.r.end)
        return 1;
      return 0;
    }
    static Region const &key(Mem_node const &n) { return n.r; }
  };
  using Tree = cxx::Avl_tree<Mem_node, Region, Traits>;

  // An internal inconsistency: dump and stop with the assertion of that site.
  [[noreturn]] void bug(unsigned site) const;
  Mem_node *node_at(Mword addr) const;
  // take, once the pool holds the nodes it needs and c is known to be in the map.
  void take_reserved(Region c, Region const &req);
  void remove_node(Region const &r, unsigned site);

  Tree _tree;
  Node_pool *_pool;
  Qb::Basic_ostream *_out;
};

} // namespace Kalvo
