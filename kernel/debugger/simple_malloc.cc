#include "debugger/simple_malloc.h"
#include "platform/libc/kstring.h"

void Simple_heap::init(void *area)
{
  _base = static_cast<char *>(area);
  _free_map = (Mword(1) << Pages) - 1;
  for (Block *&l : _lists)
    l = nullptr;
}

int Simple_heap::class_of(Mword total)
{
  for (int c = 0; c < int(Classes); ++c)
    if (total <= (Mword(16) << c))
      return c;
  return -1;
}

void *Simple_heap::take_page_run(Mword pages)
{
  Mword run = (Mword(1) << pages) - 1;
  for (Mword first = 0; first + pages <= Pages; ++first)
    if ((_free_map & (run << first)) == (run << first))
      {
        _free_map &= ~(run << first);
        return _base + first * Page_size;
      }
  return nullptr;
}

void *Simple_heap::alloc(Mword size)
{
  if (!_base || size == 0 || size >= 0xfffffff8)
    return nullptr;
  Mword total = size + Header;
  int c = class_of(total);
  Block *b;
  if (c < 0)
    {
      Mword pages = (total + Page_size - 1) / Page_size;
      if (pages > Pages || !(b = static_cast<Block *>(take_page_run(pages))))
        return nullptr;
      b->size = pages * Page_size;
    }
  else
    {
      Mword bsize = Mword(16) << c;
      if (!_lists[c])
        {
          char *page = static_cast<char *>(take_page_run(1));
          if (!page)
            return nullptr;
          // Carved in address order: the first block is handed out first.
          Block **tail = &_lists[c];
          for (Mword off = 0; off + bsize <= Page_size; off += bsize)
            {
              Block *n = reinterpret_cast<Block *>(page + off);
              *tail = n;
              tail = &n->link;
            }
          *tail = nullptr;
        }
      b = _lists[c];
      _lists[c] = b->link;
      b->size = bsize;
    }
  b->link = nullptr;
  memset(b + 1, 0, b->size - Header);
  return b + 1;
}

void Simple_heap::free(void *p)
{
  if (!p)
    return;
  Block *b = static_cast<Block *>(p) - 1;
  if (b->size > (Mword(16) << (Classes - 1)))
    {
      Mword first = Mword(reinterpret_cast<char *>(b) - _base) / Page_size;
      Mword pages = b->size / Page_size;
      _free_map |= ((Mword(1) << pages) - 1) << first;
      return;
    }
  int c = class_of(b->size);
  memset(b + 1, 0, b->size - Header);
  b->link = _lists[c];
  _lists[c] = b;
}

void *Simple_heap::realloc(void *p, Mword size)
{
  if (!p)
    return alloc(size);
  if (size == 0)
    {
      free(p);
      return nullptr;
    }
  Block *b = static_cast<Block *>(p) - 1;
  Mword total = size + Header;
  int c = class_of(total);
  bool paged = b->size > (Mword(16) << (Classes - 1));
  if (!paged && c >= 0 && (Mword(16) << c) == b->size)
    return p;                                   // the same class keeps its block
  if (paged && c < 0)
    {
      Mword have = b->size / Page_size, want = (total + Page_size - 1) / Page_size;
      Mword first = Mword(reinterpret_cast<char *>(b) - _base) / Page_size;
      if (want <= have)
        return p;
      Mword more = ((Mword(1) << (want - have)) - 1) << (first + have);
      if (first + want <= Pages && (_free_map & more) == more)
        {
          _free_map &= ~more;                   // grows in place into free pages
          memset(_base + (first + have) * Page_size, 0, (want - have) * Page_size);
          b->size = want * Page_size;
          return p;
        }
    }
  void *n = alloc(size);
  if (!n)
    return nullptr;
  Mword old = b->size - Header;
  memcpy(n, p, old < size ? old : size);
  free(p);
  return n;
}
