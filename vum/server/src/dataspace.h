#pragma once
// Dataspaces: memory that clients map page by page. The contiguous kinds cover one
// physical range (static: memory the root task does not own; anon: allocated for the
// dataspace and charged to its creator's quota); the page-wise kind is elsewhere.
#include "server_object.h"

namespace Vum {

class Quota;

class Dataspace : public Server_object
{
public:
  enum Flags : unsigned { X = 0x1, W = 0x2, R = 0x4, Rights = 0x7, Cache_mask = 0x30, Counted = 0x100 };

  // A flexpage and the requested byte's offset in it; offs -1: failed, fpage = error.
  struct Address
  {
    qb_umword_t fpage;
    qb_mword_t offs;

    static Address error(long e) { return Address{ qb_umword_t(e), -1 }; }
    bool failed() const { return offs == -1; }
    long err() const { return qb_mword_t(fpage); }
  };

  Dataspace(qb_umword_t size, unsigned flags, unsigned page_shift, qb_addr_t range_min, qb_addr_t range_max)
  : _size(size), _flags(flags), _page_shift(uint8_t(page_shift)), _range_min(range_min), _range_max(range_max)
  {}

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  Dataspace *as_dataspace() override { return this; }

  virtual Address address(qb_umword_t offset, unsigned rights, qb_addr_t hot_spot, qb_addr_t min,
                          qb_addr_t max) = 0;
  // A pointer to the byte at offset and how many bytes follow it in one piece.
  virtual long copy_address(qb_umword_t offset, unsigned rights, char **addr, qb_umword_t *len) = 0;
  virtual long allocate(qb_umword_t offset, qb_umword_t size, unsigned rights) = 0;
  virtual bool is_static() const = 0;
  virtual long clear(qb_umword_t offset, qb_umword_t size) = 0;
  virtual bool page_wise() const { return false; }
  // Shares whole pages of src instead of copying them (false: not possible).
  virtual bool share_from(qb_umword_t, Dataspace *, qb_umword_t, qb_umword_t) { return false; }
  // The physical address of the byte at offset, *size cut to what follows it; only
  // contiguous memory has one (-22), -34 beyond the size.
  virtual long phys(qb_umword_t, qb_umword_t *, qb_uint64_t *) { return -QB_EINVAL; }

  qb_umword_t size() const { return _size; }
  unsigned flags() const { return _flags; }
  unsigned page_shift() const { return _page_shift; }
  qb_uint64_t rounded_size() const
  { return (qb_uint64_t(_size) + (qb_uint64_t(1) << _page_shift) - 1) & ~((qb_uint64_t(1) << _page_shift) - 1); }
  bool writable() const { return _flags & W; }

  // The operations of the protocol (answers: reply labels).
  long map(qb_umword_t offset, qb_addr_t spot, unsigned flags, bool write_right, qb_umword_t item[2]);
  long copy_in(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t size);

  // The caching attribute of a map item for the larger of two caching modes.
  static qb_umword_t cache_attr(unsigned req_flags, unsigned ds_flags);

protected:
  void copy_bytes(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t len);
  // Unmaps flexpages from every other task, up to 61 per request.
  static void revoke(qb_umword_t const *fpages, unsigned n);

  qb_umword_t _size;
  unsigned _flags;
  uint8_t _page_shift;
  qb_addr_t _range_min, _range_max;

private:
  bool _oob_reported = false;
};

class Dataspace_cont : public Dataspace
{
public:
  Dataspace_cont(qb_addr_t start, qb_umword_t size, unsigned flags, unsigned page_shift,
                 qb_addr_t range_min = 0, qb_addr_t range_max = ~0u);

  Address address(qb_umword_t offset, unsigned rights, qb_addr_t hot_spot, qb_addr_t min,
                  qb_addr_t max) override;
  long copy_address(qb_umword_t offset, unsigned rights, char **addr, qb_umword_t *len) override;
  long allocate(qb_umword_t, qb_umword_t, unsigned) override { return 0; }
  long clear(qb_umword_t offset, qb_umword_t size) override;
  long phys(qb_umword_t offset, qb_umword_t *size, qb_uint64_t *addr) override
  {
    if (offset >= _size)
      return -QB_ERANGE;
    if (*size > _size - offset)
      *size = _size - offset;
    *addr = qb_uint64_t(_start) + offset;
    return 0;
  }

  qb_addr_t start() const { return _start; }

protected:
  void revoke_all();
  qb_addr_t _start;
};

class Dataspace_static : public Dataspace_cont
{
public:
  using Dataspace_cont::Dataspace_cont;
  ~Dataspace_static() override { revoke_all(); }

  bool is_static() const override { return true; }
  char const *type_name() const override { return "Vum::Dataspace_static"; }
};

class Dataspace_anon : public Dataspace_cont
{
public:
  // size < 0: as much contiguous memory as there is, leaving -size bytes. Must live
  // on the heap whose quota it charges; Out_of_memory when nothing can be had.
  Dataspace_anon(long size, unsigned flags, unsigned page_shift, qb_addr_t range_min = 0,
                 qb_addr_t range_max = ~0u);
  ~Dataspace_anon() override;

  bool is_static() const override { return false; }
  char const *type_name() const override { return "Vum::Dataspace_anon"; }

private:
  qb_umword_t _mem = 0;     // bytes taken
};

// The cache maintenance the dataspaces need after writing memory that clients see.
void cache_clean(void const *start, qb_umword_t len);
void cache_coherent(void const *start, qb_umword_t len);

} // namespace Vum
