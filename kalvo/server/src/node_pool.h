#pragma once
// The memory the maps' tree nodes live in: 4 KiB pages of 169 nodes each, cut from a
// list of spare chunks. The chunk list is seeded with one page of the root pager's own
// data and grows by "morecore": a page that the RAM map gives up. Empty pages beyond
// two go back to the chunk list, never to the map.
#include <stddef.h>
#include "region.h"
#include "cxx/avl_tree.h"

namespace Qb { class Basic_ostream; }

namespace Kalvo {

class Mem_man;

struct Mem_node : cxx::Avl_tree_node
{
  Region r;
};
static_assert(sizeof(Mem_node) == 24 || sizeof(void *) != 4, "a tree node is 24 bytes");

class Node_pool
{
public:
  enum : unsigned
  {
    Nodes_per_page = 169,
    Page_bytes = Nodes_per_page * 24,   // 4056: the nodes, the header behind them
    Max_empty_pages = 2,
  };

  explicit Node_pool(Qb::Basic_ostream *out) : _out(out) {}

  // The map that gives pages when the chunk list has none.
  void set_morecore(Mem_man *ram) { _ram = ram; }

  // Adds spare memory (identity-mapped: the address is the pointer). The first page
  // given, the seed, is counted as maintenance memory by the caller's choice.
  void add_chunk(Mword addr, Mword size);
  void count_maintenance(Mword bytes) { _maintenance += bytes; }

  // A node, or null (after "KALVO: Out of memory") when no memory is left.
  Mem_node *alloc();
  void free(Mem_node *n);
  // Makes sure n nodes can be had without asking the RAM map again, so that a map
  // operation can be done whole once it has begun.
  bool reserve(unsigned n);

  Mword maintenance() const { return _maintenance; }
  Mword chunk_bytes() const;
  unsigned pages() const { return _pages; }
  unsigned empty_pages() const { return _empty_count; }
  unsigned free_nodes() const { return _free_nodes; }
  unsigned used_nodes() const { return _pages * Nodes_per_page - _free_nodes; }

  void print_usage(Qb::Basic_ostream &out) const;

private:
  struct Free_node { Free_node *next; };
  struct Page;
  struct Page_header
  {
    Page *next;
    Page **pprev;
    unsigned free;
    Free_node *head;
    Node_pool *pool;
  };
  struct alignas(4096) Page
  {
    Mem_node nodes[Nodes_per_page];
    Page_header hdr;
  };
  struct Chunk
  {
    Chunk *next;
    Mword size;
  };

  static void link(Page *&list, Page *p);
  static void unlink(Page *p);
  static Page *page_of(Mem_node *n);

  bool grow();              // one more page: from the chunk list, else from the map
  bool page_from_chunks();
  void page_to_chunks(Page *p);

  Qb::Basic_ostream *_out;
  Mem_man *_ram = nullptr;
  Page *_full = nullptr;
  Page *_partial = nullptr;
  Page *_empty = nullptr;
  unsigned _empty_count = 0;
  unsigned _pages = 0;
  unsigned _free_nodes = 0;
  Chunk *_chunks = nullptr;
  Mword _maintenance = 0;
};

} // namespace Kalvo
