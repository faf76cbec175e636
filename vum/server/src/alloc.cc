#include "alloc.h"
#include "sched_proxy.h"
#include "region_map.h"
#include "sys/env.h"
#include <string.h>
#include "dataspace.h"
#include "dataspace_noncont.h"
#include "dma_space.h"
#include "debug.h"
#include "errors.h"
#include "log.h"
#include "name_space.h"
#include "object_pool.h"
#include "page_alloc.h"
#include "sys/invoke.h"

namespace Vum {

qb_uint64_t found_free_bytes;

namespace {
Dbg const mem_dbg(Dbg::Info, "mem_alloc");
}

Allocator &Allocator::root()
{
  static Allocator *a = new (vum_alloc()) Allocator(vum_alloc().quota(), ~size_t(0), 300000);
  return *a;
}

Allocator::~Allocator()
{
  VUM_ASSERT(in_list());
  while (Server_object *n = next_object())
    {
      if (Malloc_page::of(n)->owner != &_heap)
        break;
      delete n;
    }
}

long Allocator::parse_args(qb_utcb_t const *u, unsigned words, Arg *args, unsigned *n)
{
  *n = 0;
  unsigned w = 1;
  while (w < words)
    {
      qb_umword_t const h = u->mr[w];
      if (!(h & ~0x8000u))
        break;
      Arg a;
      a.type = h & 0x7f;
      a.len = h >> 16;
      unsigned const vw = (a.len + 3) / 4;
      if (w + 1 + vw > words)
        return -QB_EMSGTOOSHORT;
      a.value = &u->mr[w + 1];
      if (*n < Max_args)
        args[(*n)++] = a;
      w += 1 + vw;
    }
  return 0;
}

Dataspace *Allocator::create_dataspace(long size, unsigned flags, unsigned align, qb_addr_t range_min,
                                       qb_addr_t range_max)
{
  if (size == 0)
    throw Bounds_error("stack too small");
  if (range_min >= range_max)
    throw Runtime_error(-QB_EINVAL, "malformed memory range");
  if (flags & 3)
    {
      unsigned const base = (flags & 4) ? 21 : 12;
      return new (_heap) Dataspace_anon(size, Dataspace::Rights, align > base ? align : base, range_min,
                                        range_max);
    }
  if (size < 0)
    throw Bounds_error("invalid size");
  return Dataspace_noncont::create(_heap, qb_umword_t(size), range_min, range_max, Dataspace::Rights);
}

long Allocator::create(qb_utcb_t *u, unsigned words, Server_object **out)
{
  Arg args[Max_args];
  unsigned n;
  if (long r = parse_args(u, words, args, &n))
    return r;
  auto arg = [&](unsigned i) { return i < n ? args[i] : Arg(); };
  int const proto = int(u->mr[0]);
  switch (proto)
    {
    case TAVO_PROTO_DATASPACE:
      {
        if (arg(0).type != Arg::Int)
          return -QB_EINVAL;
        // A fourth argument (the extra word of a flagged request) is accepted; what
        // follows it must be empty.
        if (arg(4).type != Arg::None)
          return -QB_EINVAL;
        long const align = arg(2).type == Arg::Int ? arg(2).integer() : 0;
        if (align < 0 || align > 30)
          return -QB_EINVAL;
        unsigned const flags = arg(1).type == Arg::Int ? unsigned(arg(1).integer()) & 0xff : 0;
        *out = create_dataspace(arg(0).integer(), flags, unsigned(align), 0, ~0u);
        return 0;
      }
    case TAVO_PROTO_NAMESPACE:
      *out = new (_heap) Name_space();
      return 0;
    case TAVO_PROTO_DMA_SPACE:
      *out = new (_heap) Dma_space(_heap);
      return 0;
    case TAVO_PROTO_RM:
      *out = new (_heap) Region_map(Tavo::kip());
      return 0;
    case QB_PROTO_SCHEDULER:
      {
        if (!_sched_prio_limit)
          return -QB_ENODEV;
        if (arg(0).type != Arg::Int || arg(1).type != Arg::Int)
          return -QB_EINVAL;
        qb_umword_t const limit = qb_umword_t(arg(0).integer()), base = qb_umword_t(arg(1).integer());
        if (limit > _sched_prio_limit || base > _sched_prio_limit)
          return -QB_ERANGE;
        if (base >= limit)
          return -QB_EINVAL;
        uint32_t cpus[Max_args];
        unsigned ncpu_words = 0;
        for (unsigned i = 2; i < n; ++i)
          {
            if (args[i].type != Arg::Int)
              return -QB_EINVAL;
            cpus[ncpu_words++] = uint32_t(args[i].integer());
          }
        auto *p = new (_heap) Sched_proxy(_heap);
        p->set_prio(uint32_t(limit), uint32_t(base));
        if (ncpu_words)
          p->set_allowed(cpus, ncpu_words);
        *out = p;
        return 0;
      }
    case QB_PROTO_LOG:
      {
        Arg const t = arg(0);
        if (t.type != Arg::String || t.len == 0)
          return -QB_EINVAL;
        size_t tag_len = t.len - 1;
        if (tag_len > 32)
          tag_len = 32;
        uint8_t colour = 7;
        Arg const c = arg(1);
        if (c.type == Arg::String)
          colour = c.len ? Log_line::colour_of(c.str()[0]) : 0;
        else if (c.type == Arg::Int)
          colour = uint8_t(c.integer());
        *out = new (_heap) Log(t.str(), strnlen(t.str(), tag_len), colour);
        return 0;
      }
    case QB_PROTO_FACTORY:
      {
        if (arg(0).type != Arg::Int || arg(0).integer() == 0)
          return -QB_EINVAL;
        *out = new (_heap) Allocator(quota(), size_t(qb_umword_t(arg(0).integer())), 0);
        return 0;
      }
    default:
      return -QB_ENODEV;
    }
}

qb_msg_tag_t Allocator::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_MEM_ALLOC, "N4Tavo9Mem_allocE", QB_PROTO_FACTORY);
  if (proto != QB_PROTO_FACTORY && proto != TAVO_PROTO_MEM_ALLOC && proto != TAVO_PROTO_DEBUG_OBJ)
    return err_reply(-QB_EBADPROTO);
  if (words == 0 || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  switch (proto)
    {
    case QB_PROTO_FACTORY:
      {
        if (!(label & QB_CAP_RIGHT_S))
          return err_reply(-QB_EPERM);
        Server_object *o = nullptr;
        long r = create(u, words, &o);
        if (r < 0)
          return err_reply(r);
        qb_cap_sel_t sel;
        try
          {
            sel = Object_pool::get().register_client_object(o, this);
          }
        catch (...)
          {
            delete o;
            throw;
          }
        u->mr[0] = QB_MAP_ITEM_MAP;
        u->mr[1] = sel | 0x3f;
        return qb_msg_tag(0, 0, 1, 0);
      }
    case TAVO_PROTO_MEM_ALLOC:
      {
        if (u->mr[0] != 0)
          return err_reply(-QB_ENOSYS);
        Quota *q = quota();
        qb_uint64_t const found = q->limit() < found_free_bytes ? q->limit() : found_free_bytes;
        qb_uint64_t avail = found > q->committed() ? found - q->committed() : 0;
        if (q->limit() - q->reserved() < avail)
          avail = q->limit() - q->reserved();
        if (Page_alloc::get().avail() < avail)
          avail = Page_alloc::get().avail();
        u->mr[0] = qb_umword_t(q->limit());
        u->mr[1] = qb_umword_t(q->reserved());
        u->mr[2] = qb_umword_t(found);
        u->mr[3] = qb_umword_t(q->committed());
        u->mr[4] = qb_umword_t(avail);
        return qb_msg_tag(0, 5, 0, 0);
      }
    default:
      {
        Quota *q = quota();
        if (q->limit() == ~size_t(0))
          mem_dbg.printf("quota: no limit, reserved: %zu bytes (%zu MB)\n", q->reserved(), q->reserved() >> 20);
        else
          mem_dbg.printf("quota: limit: %zu bytes (%zu MB), reserved: %zu bytes (%zu MB), avail: %zu bytes "
                         "(%zu MB), committed: %zu bytes (%zu MB)\n",
                         q->limit(), q->limit() >> 20, q->reserved(), q->reserved() >> 20,
                         q->limit() - q->reserved(), (q->limit() - q->reserved()) >> 20, q->committed(),
                         q->committed() >> 20);
        unsigned long const a = (unsigned long)Page_alloc::get().avail();
        mem_dbg.printf("global: avail: %lu bytes (%lu MB)\n", a, a >> 20);
        mem_dbg.printf("global physical free list:\n");
        Page_alloc::get().dump(mem_dbg);
        return qb_msg_tag(0, 0, 0, 0);
      }
    }
}

} // namespace Vum
