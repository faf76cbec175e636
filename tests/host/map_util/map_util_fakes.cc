// Capability-table blocks from the host heap and the task-release hook; the mapping database's memory, the
// frame and mapping locks and the page-table memory come from the mapdb and
// mem_space test fakes.
#include <cstdlib>
#include <cstring>
#include "objects/caps/cap_pages.h"
#include "objects/mem/space.h"

// space.cc brings the thread layer along; only its hook is needed here.
void (*Space::release)(Space *s) = nullptr;

namespace Cap_pages {
void *alloc()
{
  void *p = std::aligned_alloc(4096, 4096);
  std::memset(p, 0xa5, 4096);   // tables must clear what they get
  return p;
}
void free(void *page) { std::free(page); }
}
