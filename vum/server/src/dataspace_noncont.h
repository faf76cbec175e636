#pragma once
// Page-wise dataspaces: every 4-KiB page is allocated when first touched, may be
// shared copy-on-write with other page-wise or static dataspaces, and is charged to
// the creator's quota, as are the page tables.
#include "dataspace.h"

namespace Vum {

class Malloc_container;

class Dataspace_noncont : public Dataspace
{
public:
  // Bits 12-31 the page, bit 2 shared (copy before writing).
  struct Page
  {
    qb_umword_t v = 0;
    enum : qb_umword_t { Shared = 0x4 };
    qb_addr_t addr() const { return v & ~0xfffu; }
    bool valid() const { return v >= 0x1000; }
    bool shared() const { return v & Shared; }
  };

  // On heap (which also holds its quota); the variant follows from size.
  static Dataspace_noncont *create(Malloc_container &heap, qb_umword_t size, qb_addr_t range_min,
                                   qb_addr_t range_max, unsigned flags);

  Address address(qb_umword_t offset, unsigned rights, qb_addr_t hot_spot, qb_addr_t min,
                  qb_addr_t max) override;
  long copy_address(qb_umword_t offset, unsigned rights, char **addr, qb_umword_t *len) override;
  long allocate(qb_umword_t offset, qb_umword_t size, unsigned rights) override;
  bool is_static() const override { return false; }
  long clear(qb_umword_t offset, qb_umword_t size) override;
  bool page_wise() const override { return true; }

  // The entry of offset without making anything (an empty one where none exists).
  virtual Page &page(qb_umword_t offset) const = 0;
  // The entry of offset, with what it needs to exist.
  virtual Page &alloc_page(qb_umword_t offset) = 0;

  void free_page(Page &p);
  void unmap_page(Page const &p, bool write_only);

  // Shares the pages of src (page-wise or static and read-only) for whole pages of
  // [dst_offs, dst_offs + size); false when the two cannot share.
  bool share_from(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t size) override;

protected:
  Dataspace_noncont(qb_umword_t size, qb_addr_t range_min, qb_addr_t range_max, unsigned flags)
  : Dataspace(size, flags | Counted, 12, range_min, range_max)
  {}

  // A fresh zeroed page in the range, charged and counted; Out_of_memory otherwise.
  qb_addr_t new_page();
  Quota *quota() const;
};

} // namespace Vum
