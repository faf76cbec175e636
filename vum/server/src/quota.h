#pragma once
// Memory accounting of an allocator: a limit, what is reserved against it (child
// limits included) and what its subtree really uses. A limit of 0 accounts nothing.
#include <stddef.h>

namespace Vum {

class Quota
{
public:
  // Carves limit out of parent; Out_of_memory when the parent has no room for it.
  Quota(Quota *parent, size_t limit);
  ~Quota();

  bool reserve(size_t s);
  void relinquish(size_t s);

  Quota *parent() const { return _parent; }
  size_t limit() const { return _limit; }
  size_t reserved() const { return _reserved; }
  size_t committed() const { return _committed; }

private:
  Quota *_parent;
  size_t _limit;
  size_t _reserved = 0;
  size_t _committed = 0;
};

} // namespace Vum
