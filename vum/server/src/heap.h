#pragma once
// The root task's small-object heap: 4-KiB pages carved into slots of one size class
// (16 to 1024 bytes) from the page's end backwards, with the free list kept in the
// free slots themselves. Every page knows its container, so plain delete finds it.
#include <stddef.h>
#include <stdint.h>
#include "quota.h"

namespace Vum {

class Malloc_container;

struct Malloc_page
{
  enum : unsigned { Size = 4096, Header = 12, Empty = 255 };

  Malloc_page *next;
  Malloc_container *owner;
  uint8_t shift;
  uint8_t slots;
  uint8_t free_head;
  uint8_t used;

  static Malloc_page *of(void const *p)
  { return reinterpret_cast<Malloc_page *>(uintptr_t(p) & ~uintptr_t(Size - 1)); }

  void init(Malloc_container *o, unsigned sh);
  uint8_t *slot(unsigned k) { return reinterpret_cast<uint8_t *>(this) + Size - (k + 1) * (1u << shift); }
  void *take();
  void free(void *p);
  uint8_t *start_data() { return slot(slots - 1); }
  uint8_t *end_data() { return reinterpret_cast<uint8_t *>(this) + Size; }
};
static_assert(sizeof(Malloc_page) == Malloc_page::Header);

class Malloc_container
{
public:
  virtual ~Malloc_container() = default;

  void *alloc(size_t size, size_t align = 8);
  void free(void *p);
  // Pages in use (for checks).
  unsigned pages() const;

protected:
  virtual void *get_mem();
  virtual void free_mem(void *page);

private:
  Malloc_page *_pages = nullptr;
};

// A heap whose pages are charged to its quota.
class Q_alloc : public Malloc_container
{
public:
  Q_alloc(Quota *parent, size_t limit) : _quota(parent, limit) {}

  Quota *quota() { return &_quota; }

  // The quota charged for memory of an object on some heap: that of the Q_alloc
  // that holds it.
  static Quota *quota_of(void const *obj);

protected:
  void *get_mem() override;
  void free_mem(void *page) override;

private:
  Quota _quota;
};

// The root task's own heap: nothing accounted.
class Vum_alloc : public Q_alloc
{
public:
  static Vum_alloc &get();

private:
  Vum_alloc() : Q_alloc(nullptr, 0) {}
};

inline Q_alloc &vum_alloc() { return Vum_alloc::get(); }

// The C library's heap: incr more bytes right behind the previous ones (whole pages
// from the page allocator), or -1 when none follow; 0 or less answers the current end
// and gives nothing back.
void *morecore(long incr);

} // namespace Vum
