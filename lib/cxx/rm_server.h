#pragma once
// The region-map protocol decoder: checks every request's length and fields and
// turns it into operations on a Region_map. Derived supplies:
//   Map &rm_map();
//   long rm_attach_ds(qb_umword_t const item[2], unsigned long region_flags, Handler *h):
//     takes the dataspace of the received item into h (0, or a negative error);
//   qb_msg_tag_t rm_find(qb_utcb_t *u, unsigned words).
// Requests that change the map need the write right on the map's capability (the
// delivered label's QB_CAP_RIGHT_W bit).
#include "cxx/region_map.h"
#include "qb/err.h"
#include "qb/msg_tag.h"
#include "qb/types.h"
#include "qb/utcb.h"

namespace Tavo {
namespace Util {

template<typename Derived, typename Map, typename Handler>
class Rm_server
{
public:
  enum Op : qb_umword_t
  {
    Op_attach = 0, Op_detach = 1, Op_find = 2, Op_reserve_area = 3, Op_free_area = 4,
    Op_get_regions = 5, Op_get_areas = 6, Op_get_info = 7,
  };
  enum : unsigned { Max_num_regions = 31, Attach_fixed_words = 9 };

  qb_msg_tag_t rm_dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
  {
    unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
    if (!words || words + 2 * items > QB_MSG_DATA_WORDS)
      return err(-QB_EMSGTOOSHORT);
    bool const may_change = label & QB_CAP_RIGHT_W;
    switch (u->mr[0])
      {
      case Op_attach:
        return may_change ? op_attach(u, words, items) : err(-QB_EACCESS);
      case Op_detach:
        if (words < 4)
          return err(-QB_EMSGTOOSHORT);
        return may_change ? op_detach(u) : err(-QB_EACCESS);
      case Op_find:
        return self()->rm_find(u, words);
      case Op_reserve_area:
        if (words < 5)
          return err(-QB_EMSGTOOSHORT);
        return may_change ? op_reserve_area(u) : err(-QB_EACCESS);
      case Op_free_area:
        if (words < 2)
          return err(-QB_EMSGTOOSHORT);
        if (!may_change)
          return err(-QB_EACCESS);
        return err(self()->rm_map().free_area(u->mr[1]) ? 0 : -QB_ENOENT);
      case Op_get_regions:
      case Op_get_areas:
        if (words < 2)
          return err(-QB_EMSGTOOSHORT);
        return op_list(u, u->mr[0] == Op_get_regions);
      case Op_get_info:
        if (words < 2)
          return err(-QB_EMSGTOOSHORT);
        return op_get_info(u);
      default:
        return err(-QB_ENOSYS);
      }
  }

private:
  static constexpr unsigned long Fail = Map::Fail;

  Derived *self() { return static_cast<Derived *>(this); }
  static qb_msg_tag_t err(long e) { return qb_msg_tag(int(e), 0, 0, 0); }
  static unsigned round8(unsigned v) { return (v + 7) & ~7u; }

  qb_msg_tag_t op_attach(qb_utcb_t *u, unsigned words, unsigned items)
  {
    if (words < Attach_fixed_words)
      return err(-QB_EMSGTOOSHORT);
    unsigned const bytes = words * 4;
    qb_umword_t const n = u->mr[8];
    // The name and the backing offset behind it must lie inside the message.
    if (n == 0 || n > bytes - 36 || round8(36 + n) + 8 > bytes)
      return err(-QB_EMSGTOOSHORT);
    qb_umword_t const flags = u->mr[3];
    unsigned long const region_flags = flags & 0xffff;
    unsigned long const attach_flags = flags & Map::Attach_flags;
    unsigned char const align = (unsigned char)(u->mr[6] & 0xff);
    if (align > 31)
      return err(-QB_EINVAL);

    // Everything is read before the dataspace is taken: taking it may make calls
    // through the same UTCB.
    unsigned long long const start = u->mr[1] & ~0xfffull;
    unsigned long long const size = (static_cast<unsigned long long>(u->mr[2]) + 0xfff) & ~0xfffull;
    char name[Map::Name_max];
    unsigned const name_len = n - 1 < unsigned(Map::Name_max) ? unsigned(n - 1) : unsigned(Map::Name_max);
    __builtin_memcpy(name, reinterpret_cast<char const *>(u->mr) + 36, name_len);
    unsigned const bo = round8(36 + n) / 4;
    unsigned long long const backing = u->mr[bo] | (static_cast<unsigned long long>(u->mr[bo + 1]) << 32);
    qb_umword_t item[2] = { 0, 0 };
    if (items)
      {
        item[0] = u->mr[words];
        item[1] = u->mr[words + 1];
      }

    Handler h{};
    h.offset = u->mr[4] | (static_cast<unsigned long long>(u->mr[5]) << 32);
    h.client_cap = u->mr[7];
    h.flags = (unsigned short)region_flags;
    if (!(region_flags & Map::Reserved))
      {
        if (region_flags & Map::Pager)
          return err(-QB_EINVAL);
        if (items < 1)
          return err(-QB_EMSGTOOSHORT);
      }
    if (size < 0x1000 || start + size > (1ull << 32))
      return err(-QB_EINVAL);
    if (!(region_flags & Map::Reserved))
      if (long r = self()->rm_attach_ds(item, region_flags, &h))
        return err(r);

    unsigned long const r = self()->rm_map().attach((unsigned long)start, (unsigned long)size,
                                                    region_flags | attach_flags, h, align,
                                                    name, name_len, backing);
    if (r == Fail)
      return err(-QB_EADDRNOTAVAIL);
    u->mr[0] = r;
    return qb_msg_tag(0, 1, 0, 0);
  }

  qb_msg_tag_t op_detach(qb_utcb_t *u)
  {
    Region r{};
    Handler h{};
    long const res = self()->rm_map().detach(u->mr[1], u->mr[2], u->mr[3], &r, &h);
    if (res < 0)
      return err(res);
    u->mr[0] = r.start;
    u->mr[1] = r.end + 1 - r.start;
    u->mr[2] = (res & 3) == Map::Kept_ds ? QB_INVALID_CAP : h.client_cap;
    return qb_msg_tag(int(res), 3, 0, 0);
  }

  qb_msg_tag_t op_reserve_area(qb_utcb_t *u)
  {
    unsigned char const align = (unsigned char)(u->mr[4] & 0xff);
    if (align > 31)
      return err(-QB_EADDRNOTAVAIL);
    unsigned long const r = self()->rm_map().reserve_area(u->mr[1], u->mr[2], u->mr[3], align);
    if (r == Fail)
      return err(-QB_EADDRNOTAVAIL);
    u->mr[0] = r;
    return qb_msg_tag(0, 1, 0, 0);
  }

  qb_msg_tag_t op_list(qb_utcb_t *u, bool regions)
  {
    Region out[Max_num_regions];
    Map const &m = self()->rm_map();
    unsigned const k = regions ? m.list_regions(u->mr[1], out, Max_num_regions)
                               : m.list_areas(u->mr[1], out, Max_num_regions);
    for (unsigned i = 0; i < k; ++i)
      {
        u->mr[2 * i] = out[i].start;
        u->mr[2 * i + 1] = out[i].end;
      }
    return qb_msg_tag(int(k), 2 * k, 0, 0);
  }

  qb_msg_tag_t op_get_info(qb_utcb_t *u)
  {
    auto const *n = self()->rm_map().find_region(u->mr[1]);
    if (!n)
      return err(-QB_ENOENT);
    unsigned const len = n->name_len;
    char *bytes = reinterpret_cast<char *>(u->mr);
    u->mr[0] = len + 1;
    __builtin_memcpy(bytes + 4, n->name, len);
    bytes[4 + len] = 0;
    unsigned const at = round8(4 + len + 1) / 4;
    u->mr[at] = qb_umword_t(n->backing_offset);
    u->mr[at + 1] = qb_umword_t(n->backing_offset >> 32);
    return qb_msg_tag(0, at + 2, 0, 0);
  }
};

} // namespace Util
} // namespace Tavo
