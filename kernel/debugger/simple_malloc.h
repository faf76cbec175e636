#pragma once
// The debugger's small heap: 16 pages, 8 block classes from 16 to 2048 bytes carved
// from single pages, and runs of whole pages for anything larger. Every block has
// an 8-byte header {link, size}; the caller's part is zeroed when it is handed out.
#include "platform/types.h"

class Simple_heap
{
public:
  enum : Mword { Pages = 16, Page_size = 0x1000, Size = Pages * Page_size, Classes = 8,
                 Header = 8 };

  // area: Size bytes.
  void init(void *area);
  void *alloc(Mword size);
  void free(void *p);
  void *realloc(void *p, Mword size);

  Mword free_pages() const { return _free_map; }   // bit n: page n is free

private:
  struct Block { Block *link; Mword size; };
  static int class_of(Mword total);
  void *take_page_run(Mword pages);

  char *_base = nullptr;
  Mword _free_map = 0;
  Block *_lists[Classes] = {};
};
