// The page sizes the kernel maps with. The mapping database builds its trees of
// frames from this list, so it is closed once the database has read it.
#include "objects/mem/mem_space.h"
#include "platform/kassert.h"

Mem_space::Page_order Mem_space::_glbl_page_sizes[Max_num_global_page_sizes];
unsigned Mem_space::_num_glbl_page_sizes;
bool Mem_space::_glbl_page_sizes_finished;
Mem_space::Page_order Mem_space::_page_order_table[Page_order_table_size];

void Mem_space::add_page_size(Page_order order)
{
  kassert(!_glbl_page_sizes_finished);
  for (unsigned i = 0; i < _num_glbl_page_sizes; ++i)
    if (_glbl_page_sizes[i] == order)
      return;

  kassert(_num_glbl_page_sizes + 1 < Max_num_global_page_sizes);
  unsigned i = _num_glbl_page_sizes;
  for (; i > 0 && _glbl_page_sizes[i - 1] < order; --i)
    _glbl_page_sizes[i] = _glbl_page_sizes[i - 1];
  _glbl_page_sizes[i] = order;
  // The smallest size must be the base page, so it has to come first.
  kassert(_glbl_page_sizes[_num_glbl_page_sizes] <= Page_order(Config::PAGE_SHIFT));
  ++_num_glbl_page_sizes;

  for (unsigned o = order; o < Page_order_table_size && _page_order_table[o] < order; ++o)
    _page_order_table[o] = order;
}

void Mem_space::init_page_sizes()
{
  add_page_size(Page_order(Config::PAGE_SHIFT));
  add_page_size(Page_order(Config::SUPERPAGE_SHIFT));
  add_page_size(Page_order(30));
}
