#include "dataspace.h"
#include <string.h>
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "page_alloc.h"
#include "sys/invoke.h"

namespace Vum {

namespace {
enum : unsigned { Op_map = 0, Op_clear = 1, Op_info = 2, Op_copy_in = 3, Op_allocate = 4, Op_map_info = 5 };

qb_uint64_t block_start(qb_uint64_t a, unsigned order) { return a & ~((qb_uint64_t(1) << order) - 1); }
qb_uint64_t block_end(qb_uint64_t a, unsigned order) { return block_start(a, order) + (qb_uint64_t(1) << order) - 1; }
}

void cache_clean(void const *, qb_umword_t)
{
  // The kernel has no cache-maintenance call yet, and the emulated board models no
  // caches: nothing to write back.
}

void cache_coherent(void const *, qb_umword_t) {}

qb_umword_t Dataspace::cache_attr(unsigned req_flags, unsigned ds_flags)
{
  unsigned a = (req_flags & Cache_mask) >> 4, b = (ds_flags & Cache_mask) >> 4;
  switch (a > b ? a : b)
    {
    case 1: return 0x50;
    case 2: return 0x10;
    default: return 0;
    }
}

void Dataspace::revoke(qb_umword_t const *fpages, unsigned n)
{
  while (n)
    {
      unsigned k = n < 61 ? n : 61;
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = 1;
      u->mr[1] = 0;
      memcpy(&u->mr[2], fpages, k * 4);
      qb_invoke(qb_msg_tag(QB_PROTO_TASK, 2 + k, 0, 0), Object_pool::Own_task | QB_OP_CALL);
      fpages += k;
      n -= k;
    }
}

long Dataspace::map(qb_umword_t offset, qb_addr_t spot, unsigned flags, bool write_right, qb_umword_t item[2])
{
  unsigned allowed;
  if (write_right)
    {
      if ((flags & W) && !(_flags & W))
        return -QB_EPERM;
      allowed = (_flags & Rights) | Cache_mask;
    }
  else
    {
      if (flags & W)
        return -QB_EPERM;
      allowed = (_flags & (Rights & ~W)) | Cache_mask;
    }
  if ((flags & X) && !(_flags & X))
    return -QB_EPERM;
  offset &= ~0xfffu;
  spot &= ~0xfffu;
  if (offset >= rounded_size())
    {
      // Once per dataspace: a client must not be able to flood the console.
      if (!_oob_reported)
        err_printf("VUM: ds access out of bounds: offset=%lx size=%lx\n", (unsigned long)offset,
                   (unsigned long)_size);
      _oob_reported = true;
      return -QB_ERANGE;
    }
  // Reading is what every mapping gives.
  Address a = address(offset, ((flags | R) & allowed), spot, 0, ~0u);
  if (a.failed())
    return a.err();
  item[0] = spot | cache_attr(flags, _flags) | QB_MAP_ITEM_MAP;
  item[1] = a.fpage;
  return 0;
}

long Dataspace::copy_in(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t size)
{
  if (!size || (src == this && src_offs == dst_offs))
    return 0;
  if (dst_offs >= _size || src_offs >= src->rounded_size())
    return 0;
  qb_uint64_t len = size;
  if (len > _size - dst_offs)
    len = _size - dst_offs;
  if (len > src->rounded_size() - src_offs)
    len = src->rounded_size() - src_offs;
  if (page_wise() && (src->flags() & Counted))
    {
      qb_umword_t const head = qb_umword_t(len < ((0x1000 - (dst_offs & 0xfff)) & 0xfff)
                                           ? len : ((0x1000 - (dst_offs & 0xfff)) & 0xfff));
      qb_umword_t const mid = qb_umword_t((len - head) & ~qb_uint64_t(0xfff));
      if (mid && share_from(dst_offs + head, src, src_offs + head, mid))
        {
          copy_bytes(dst_offs, src, src_offs, head);
          copy_bytes(dst_offs + head + mid, src, src_offs + head + mid, qb_umword_t(len - head - mid));
          return 0;
        }
    }
  copy_bytes(dst_offs, src, src_offs, qb_umword_t(len));
  return 0;
}

void Dataspace::copy_bytes(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t len)
{
  while (len)
    {
      char *s, *d;
      qb_umword_t sl, dl;
      if (src->copy_address(src_offs, R, &s, &sl) < 0 || copy_address(dst_offs, R | W, &d, &dl) < 0)
        break;
      qb_umword_t n = sl < dl ? sl : dl;
      if (n > len)
        n = qb_umword_t(len);
      memmove(d, s, n);
      cache_coherent(d, n);
      cache_clean(d, n);
      src_offs += n;
      dst_offs += n;
      len -= n;
    }
}

qb_msg_tag_t Dataspace::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_DATASPACE, "N4Tavo9DataspaceE");
  if (proto != TAVO_PROTO_DATASPACE)
    return err_reply(-QB_EBADPROTO);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (words == 0 || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  bool const write_right = label & QB_CAP_RIGHT_W;
  switch (u->mr[0])
    {
    case Op_map:
      {
        if (words < 7)
          return err_reply(-QB_EMSGTOOSHORT);
        qb_umword_t item[2];
        long r = map(u->mr[2], u->mr[4], u->mr[6], write_right, item);
        if (r < 0)
          return err_reply(r);
        u->mr[0] = item[0];
        u->mr[1] = item[1];
        return qb_msg_tag(0, 0, 1, 0);
      }
    case Op_clear:
      if (words < 6)
        return err_reply(-QB_EMSGTOOSHORT);
      if (!write_right || !writable())
        return err_reply(-QB_EACCESS);
      return err_reply(clear(u->mr[2], u->mr[4]));
    case Op_info:
      u->mr[0] = _size;
      u->mr[1] = 0;
      u->mr[2] = write_right ? _flags : (_flags & ~unsigned(W));
      u->mr[3] = 0;
      return qb_msg_tag(0, 4, 0, 0);
    case Op_copy_in:
      {
        if (words < 8 || items < 1)
          return err_reply(-QB_EMSGTOOSHORT);
        if (!write_right || !writable())
          return err_reply(-QB_EACCESS);
        qb_umword_t const ctl = u->mr[words], obj = u->mr[words + 1];
        Server_object *o = (ctl & QB_RCV_ITEM_CAP_MASK) == QB_RCV_ITEM_CAP_LOCAL_ID && (obj & ~3u)
                           ? reinterpret_cast<Server_object *>(uintptr_t(obj & ~3u)) : nullptr;
        Dataspace *src = o ? o->as_dataspace() : nullptr;
        if (!src)
          return err_reply(-QB_EINVAL);
        return err_reply(copy_in(u->mr[2], src, u->mr[4], u->mr[6]));
      }
    case Op_allocate:
      if (words < 6)
        return err_reply(-QB_EMSGTOOSHORT);
      return err_reply(allocate(u->mr[2], u->mr[4], write_right ? 7 : 5));
    case Op_map_info:
      u->mr[0] = 0;
      u->mr[1] = 0;
      return qb_msg_tag(0, 2, 0, 0);
    default:
      return err_reply(-QB_ENOSYS);
    }
}

Dataspace_cont::Dataspace_cont(qb_addr_t start, qb_umword_t size, unsigned flags, unsigned page_shift,
                               qb_addr_t range_min, qb_addr_t range_max)
: Dataspace(size, flags, page_shift, range_min, range_max), _start(start)
{
  if (flags & Counted)
    for (qb_uint64_t p = start & ~0xfffu; p < qb_uint64_t(start) + size; p += 0x1000)
      Pages::inc(qb_addr_t(p));
}

Dataspace::Address Dataspace_cont::address(qb_umword_t offset, unsigned rights, qb_addr_t h, qb_addr_t min,
                                           qb_addr_t max)
{
  qb_uint64_t const rs = rounded_size();
  if (offset >= rs)
    return Address::error(-QB_ERANGE);
  qb_uint64_t const a = qb_uint64_t(_start) + offset;
  qb_uint64_t const first = _start, last = qb_uint64_t(_start) + rs - 1;
  qb_uint64_t const lo = min & ~0xfffu, hi = max;
  auto fits = [&](unsigned n) {
    return block_start(a, n) >= first && block_end(a, n) <= last && block_start(h, n) >= lo
           && block_end(h, n) <= hi && !((a ^ h) & ((qb_uint64_t(1) << n) - 1));
  };
  unsigned order = 12;
  if (h != ~0u && fits(13))
    {
      order = 30;
      for (unsigned n = 14; n <= 30; ++n)
        if (!fits(n))
          {
            order = n - 1;
            break;
          }
    }
  qb_umword_t const fp = qb_umword_t(block_start(a, order)) | order << 6 | QB_FPAGE_MEMORY
                         | (rights & _flags & 0xf);
  return Address{ fp, qb_mword_t(a & ((qb_uint64_t(1) << order) - 1)) };
}

long Dataspace_cont::copy_address(qb_umword_t offset, unsigned, char **addr, qb_umword_t *len)
{
  if (offset >= rounded_size())
    return -QB_ERANGE;
  *addr = reinterpret_cast<char *>(uintptr_t(_start + offset));
  *len = qb_umword_t(rounded_size() - offset);
  return 0;
}

long Dataspace_cont::clear(qb_umword_t offset, qb_umword_t size)
{
  qb_uint64_t const rs = rounded_size();
  if (offset >= rs)
    return -QB_ERANGE;
  qb_uint64_t len = size < rs - offset ? size : rs - offset;
  if (!len)
    return 0;
  char *p = reinterpret_cast<char *>(uintptr_t(_start + offset));
  memset(p, 0, size_t(len));
  cache_clean(p, qb_umword_t(len));
  return 0;
}

void Dataspace_cont::revoke_all()
{
  // The range in naturally aligned flexpages.
  qb_umword_t fps[61];
  unsigned n = 0;
  qb_uint64_t a = _start & ~0xfffu;
  qb_uint64_t const end = qb_uint64_t(_start) + rounded_size();
  while (a < end)
    {
      unsigned order = 12;
      while (order < 30 && !(a & ((qb_uint64_t(2) << order) - 1)) && a + (qb_uint64_t(2) << order) <= end)
        ++order;
      fps[n++] = qb_fpage_mem(qb_addr_t(a), order, QB_FPAGE_RWX).raw;
      if (n == 61)
        {
          revoke(fps, n);
          n = 0;
        }
      a += qb_uint64_t(1) << order;
    }
  if (n)
    revoke(fps, n);
}

Dataspace_anon::Dataspace_anon(long size, unsigned flags, unsigned page_shift, qb_addr_t range_min,
                               qb_addr_t range_max)
: Dataspace_cont(0, 0, flags & ~unsigned(Counted), page_shift, range_min, range_max)
{
  Quota *q = Q_alloc::quota_of(this);
  Page_alloc &pa = Page_alloc::get();
  qb_uint64_t const ps = qb_uint64_t(1) << page_shift;
  qb_addr_t mem;
  qb_uint64_t m;
  if (size >= 0)
    {
      m = (qb_uint64_t(qb_umword_t(size)) + ps - 1) & ~(ps - 1);
      if (m > 0xffffffffu || !q->reserve(size_t(m)))
        throw Out_of_memory();
      mem = pa.alloc(size_t(m), size_t(ps), range_min, range_max);
      if (!mem)
        {
          q->relinquish(size_t(m));
          throw Out_of_memory();
        }
      _size = qb_umword_t(size);
    }
  else
    {
      qb_uint64_t const keep = qb_uint64_t(-(qb_int64_t)size);
      qb_uint64_t limit = q->limit() == ~size_t(0) ? 0x7fffffff : q->limit();
      if (!limit)
        throw Out_of_memory();
      qb_uint64_t room = limit > q->reserved() ? limit - q->reserved() : 0;
      if (pa.avail() < room)
        room = pa.avail();
      if (keep >= room)
        throw Out_of_memory();
      size_t want = size_t((room - keep) & ~(ps - 1));
      if (!want)
        throw Out_of_memory();
      mem = pa.alloc_max(size_t(ps), &want, size_t(ps), size_t(ps), range_min, range_max);
      if (!mem)
        throw Out_of_memory();
      if (!q->reserve(want))
        {
          pa.free(mem, want);
          throw Out_of_memory();
        }
      m = want;
      _size = qb_umword_t(want);
    }
  _mem = qb_umword_t(m);
  _start = mem;
  memset(reinterpret_cast<void *>(uintptr_t(mem)), 0, _mem);
  cache_clean(reinterpret_cast<void *>(uintptr_t(mem)), _mem);
}

Dataspace_anon::~Dataspace_anon()
{
  // Nobody may still reach the memory when the allocator writes its header into it.
  revoke_all();
  Page_alloc::get().free(_start, _mem);
  Q_alloc::quota_of(this)->relinquish(_mem);
}

} // namespace Vum
