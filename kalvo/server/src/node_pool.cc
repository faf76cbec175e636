#include "node_pool.h"
#include "mem_man.h"
#include "sys/basic_ostream.h"

namespace Kalvo {

void Node_pool::link(Page *&list, Page *p)
{
  p->hdr.next = list;
  if (list)
    list->hdr.pprev = &p->hdr.next;
  p->hdr.pprev = &list;
  list = p;
}

void Node_pool::unlink(Page *p)
{
  *p->hdr.pprev = p->hdr.next;
  if (p->hdr.next)
    p->hdr.next->hdr.pprev = p->hdr.pprev;
}

static_assert(sizeof(void *) != 4 || Node_pool::Page_bytes + 20 <= Page_size,
              "the page header fits behind the nodes");

Node_pool::Page *Node_pool::page_of(Mem_node *n)
{ return reinterpret_cast<Page *>(reinterpret_cast<uintptr_t>(n) & ~uintptr_t(Page_mask)); }

void Node_pool::add_chunk(Mword addr, Mword size)
{
  // Pieces too small for a chunk's own record are dropped.
  if (size < sizeof(Chunk))
    return;
  Chunk **at = &_chunks;
  while (*at && reinterpret_cast<Mword>(*at) < addr)
    at = &(*at)->next;
  Chunk *c = reinterpret_cast<Chunk *>(addr);
  c->size = size;
  c->next = *at;
  // Merge with the chunk behind, then with the one in front.
  if (c->next && addr + size == reinterpret_cast<Mword>(c->next))
    {
      c->size += c->next->size;
      c->next = c->next->next;
    }
  *at = c;
  if (at != &_chunks)
    {
      Chunk *prev = reinterpret_cast<Chunk *>(reinterpret_cast<char *>(at) - offsetof(Chunk, next));
      if (reinterpret_cast<Mword>(prev) + prev->size == addr)
        {
          prev->size += c->size;
          prev->next = c->next;
        }
    }
}

Mword Node_pool::chunk_bytes() const
{
  Mword n = 0;
  for (Chunk *c = _chunks; c; c = c->next)
    n += c->size;
  return n;
}

bool Node_pool::page_from_chunks()
{
  for (Chunk **at = &_chunks; *at; at = &(*at)->next)
    {
      Chunk *c = *at;
      Mword const start = reinterpret_cast<Mword>(c);
      Mword const end = start + c->size;          // exclusive; chunks never wrap
      Mword const page = (start + Page_mask) & ~Page_mask;
      if (page < start || page > end || end - page < Page_size)
        continue;
      *at = c->next;
      Mword const rest = end - (page + Page_size);
      Mword const front = page - start;
      // The parts around the page stay spare memory.
      if (front)
        add_chunk(start, front);
      if (rest)
        add_chunk(page + Page_size, rest);

      Page *p = reinterpret_cast<Page *>(page);
      __builtin_memset(static_cast<void *>(p), 0, sizeof(Page));
      for (unsigned i = 0; i < Nodes_per_page; ++i)
        reinterpret_cast<Free_node *>(&p->nodes[i])->next
            = i + 1 < Nodes_per_page ? reinterpret_cast<Free_node *>(&p->nodes[i + 1]) : nullptr;
      p->hdr.head = reinterpret_cast<Free_node *>(&p->nodes[0]);
      p->hdr.free = Nodes_per_page;
      p->hdr.pool = this;
      link(_empty, p);
      ++_empty_count;
      ++_pages;
      _free_nodes += Nodes_per_page;
      return true;
    }
  return false;
}

void Node_pool::page_to_chunks(Page *p)
{
  unlink(p);
  --_empty_count;
  --_pages;
  _free_nodes -= Nodes_per_page;
  add_chunk(reinterpret_cast<Mword>(p), Page_size);
}

bool Node_pool::grow()
{
  if (page_from_chunks())
    return true;
  return _ram && _ram->morecore() && page_from_chunks();
}

bool Node_pool::reserve(unsigned n)
{
  while (_free_nodes < n)
    if (!grow())
      {
        if (_out)
          *_out << "KALVO: Out of memory\n";
        return false;
      }
  return true;
}

Mem_node *Node_pool::alloc()
{
  if (!_partial && !_empty && !reserve(1))
    return nullptr;
  Page *p = _partial;
  if (!p)
    {
      p = _empty;
      unlink(p);
      --_empty_count;
      link(_partial, p);
    }
  Free_node *f = p->hdr.head;
  p->hdr.head = f->next;
  --p->hdr.free;
  --_free_nodes;
  if (!p->hdr.free)
    {
      unlink(p);
      link(_full, p);
    }
  Mem_node *n = reinterpret_cast<Mem_node *>(f);
  *n = Mem_node{};
  return n;
}

void Node_pool::free(Mem_node *n)
{
  Page *p = page_of(n);
  if (p->hdr.pool != this)
    return;   // not one of ours: keeping it is safer than corrupting a list
  Free_node *f = reinterpret_cast<Free_node *>(n);
  f->next = p->hdr.head;
  p->hdr.head = f;
  ++_free_nodes;
  if (++p->hdr.free == 1)
    {
      unlink(p);
      link(_partial, p);
    }
  if (p->hdr.free == Nodes_per_page)
    {
      unlink(p);
      link(_empty, p);
      ++_empty_count;
    }
  while (_empty_count > Max_empty_pages)
    page_to_chunks(_empty);
}

void Node_pool::print_usage(Qb::Basic_ostream &out) const
{
  unsigned const total = _pages * Nodes_per_page;
  unsigned const used = used_nodes();
  out << Qb::dec << "KALVO: Memory usage: a total of " << _maintenance
      << " bytes are in the memory pool\n"
      << "  allocated " << used << " of " << total << " objects\n"
      << "  these are " << used * 24 << " of " << _pages * unsigned(Page_bytes) << " bytes\n";
}

} // namespace Kalvo
