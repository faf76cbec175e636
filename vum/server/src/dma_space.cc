#include "dma_space.h"
#include "dataspace.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Vum {
namespace Dma {

namespace {

enum : qb_umword_t { Task_map = 0, Task_unmap = 1, Task_cap_equal = 2 };

// A task-protocol call (its reply by the reply rule).
int task_call(qb_cap_sel_t task, unsigned words, unsigned items)
{
  qb_utcb_t *u = qb_utcb();
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_TASK, words, items, 0), (task & QB_CAP_MASK) | QB_OP_CALL);
  return qb_reply_result(t, u);
}

// Whether sel names a kernel task. The task protocol's capability check is answered
// by the kernel at once; a gate or a thread would pass the message to whoever serves
// it, and with zero timeouts that fails instead of waiting for an answer.
bool is_kernel_task(qb_cap_sel_t sel)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_CAP_VALID;
  u->mr[1] = sel & QB_CAP_MASK;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(QB_PROTO_TASK, 2, 0, 0), (sel & QB_CAP_MASK) | QB_OP_CALL,
                                   qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
  return qb_reply_result(t, u) >= 0;
}

} // namespace

void *Mapper::operator new(size_t size)
{
  void *p = Vum_alloc::get().alloc(size);
  if (!p)
    throw Out_of_memory();
  return p;
}

void Mapper::operator delete(void *p) { Vum_alloc::get().free(p); }

Mapper::~Mapper() = default;

void Mapper::put()
{
  if (--_refs == 0)
    delete this;
}

bool Mapper::insert(Mapping *m)
{
  Mapping **at = &_first;
  while (*at && (*at)->end < m->start)
    at = &(*at)->next_in_mapper;
  if (*at && (*at)->start <= m->end)
    return false;
  m->next_in_mapper = *at;
  m->mapper = this;
  *at = m;
  return true;
}

void Mapper::remove(Mapping *m)
{
  for (Mapping **at = &_first; *at; at = &(*at)->next_in_mapper)
    if (*at == m)
      {
        *at = m->next_in_mapper;
        return;
      }
}

namespace {

Mapping *new_record(Malloc_container &heap, qb_uint64_t start, qb_uint64_t end)
{
  auto *m = static_cast<Mapping *>(heap.alloc(sizeof(Mapping)));
  if (!m)
    throw Out_of_memory();
  *m = Mapping{};
  m->start = start;
  m->end = end;
  m->dir = 3;
  return m;
}

}

Mapping *Phys_mapper::map(Malloc_container &heap, Dataspace *ds, qb_umword_t offset, qb_umword_t *size,
                          qb_uint64_t *bus)
{
  qb_uint64_t addr;
  if (long r = ds->phys(offset, size, &addr))
    throw_error(r);
  if (*size == 0)
    throw_error(-QB_EINVAL);
  Mapping *m = new_record(heap, addr, addr + *size - 1);
  if (!insert(m))
    {
      heap.free(m);
      throw_error(-QB_EEXIST);
    }
  *bus = addr;
  return m;
}

Task_mapper *Task_mapper::_list;

long Task_mapper::find_or_make(qb_cap_sel_t sel, Task_mapper **out)
{
  // The mapper calls its task without a timeout and hands it the own task's
  // capability with every map: only a kernel task may stand for a device.
  if (!is_kernel_task(sel))
    return -QB_EINVAL;
  qb_utcb_t *u = qb_utcb();
  for (Task_mapper *t = _list; t; t = t->_next)
    {
      u->mr[0] = Task_cap_equal;
      u->mr[1] = sel & QB_CAP_MASK;
      u->mr[2] = t->_task & QB_CAP_MASK;
      if (task_call(Object_pool::Own_task, 3, 0) != 0)
        {
          t->get();
          *out = t;
          return 0;
        }
    }
  Cap_alloc &caps = Object_pool::get().cap_alloc();
  qb_cap_sel_t const slot = caps.alloc();
  if (qb_cap_is_invalid(slot))
    return -QB_ENOMEM;
  u->mr[0] = Task_map;
  u->mr[1] = slot | 0xea;
  u->mr[2] = (sel & QB_CAP_MASK) | 0x3f;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = Object_pool::Own_task | 0x37;
  task_call(Object_pool::Own_task, 3, 1);
  Task_mapper *t;
  try
    {
      t = new Task_mapper(slot);
    }
  catch (...)
    {
      Object_pool::unmap_cap(slot, 0x80000002);
      caps.free(slot);
      throw;
    }
  t->_next = _list;
  _list = t;
  *out = t;
  return 0;
}

Task_mapper::~Task_mapper()
{
  for (Task_mapper **at = &_list; *at; at = &(*at)->_next)
    if (*at == this)
      {
        *at = _next;
        break;
      }
  Object_pool::unmap_cap(_task, 0x80000002);
  Object_pool::get().cap_alloc().free(_task);
}

Mapping *Task_mapper::map(Malloc_container &heap, Dataspace *ds, qb_umword_t offset, qb_umword_t *size,
                          qb_uint64_t *bus)
{
  qb_uint64_t const rounded = ds->rounded_size();
  if (offset >= rounded)
    throw_error(-QB_ERANGE);
  if (*size > rounded - offset)
    *size = qb_umword_t(rounded - offset);
  qb_umword_t const in_page = offset & 0xfff;
  qb_uint64_t const n = qb_uint64_t(in_page) + *size;
  qb_uint64_t b;
  auto next = [](Mapping const *m) { return m->next_in_mapper; };
  if (!n || !find_bus_address(first(), next, Bus_min, Bus_max, n, &b))
    throw_error(-QB_ENOMEM);
  Mapping *m = new_record(heap, b, b + n - 1);
  if (!insert(m))
    {
      heap.free(m);
      throw_error(-QB_EEXIST);
    }
  // The pages from the one holding offset, each flexpage at its bus address.
  qb_umword_t off = offset - in_page;
  qb_uint64_t at = b, done = 0;
  qb_utcb_t *u = qb_utcb();
  while (done < n)
    {
      Dataspace::Address a = ds->address(off, Dataspace::Rights, qb_addr_t(at), qb_addr_t(b),
                                         qb_addr_t(b + n - 1));
      long err = a.failed() ? a.err() : 0;
      if (!err)
        {
          u->mr[0] = Task_map;
          u->mr[1] = qb_umword_t(at - qb_uint64_t(a.offs));
          u->mr[2] = a.fpage;
          u->mr[3] = QB_MAP_ITEM_MAP;
          u->mr[4] = Object_pool::Own_task | 0x37;
          err = task_call(_task, 3, 1);
        }
      if (err < 0)
        {
          remove(m);
          heap.free(m);
          throw_error(err);
        }
      qb_uint64_t const step = (qb_uint64_t(1) << ((a.fpage >> 6) & 0x3f)) - qb_uint64_t(a.offs);
      off += qb_umword_t(step);
      at += step;
      done += step;
    }
  *bus = b + in_page;
  return m;
}

void Task_mapper::unmap_bus(qb_uint64_t start, qb_uint64_t end)
{
  qb_uint64_t const last = end | 0xfff;
  qb_utcb_t *u = qb_utcb();
  for (qb_uint64_t a = start & ~qb_uint64_t(0xfff); a <= last;)
    {
      unsigned const order = flexpage_order_at(a, last);
      if (!order)
        break;
      u->mr[0] = Task_unmap;
      u->mr[1] = 0x80000000;
      u->mr[2] = qb_umword_t(a) | order << 6 | QB_FPAGE_MEMORY | 0x7;
      task_call(_task, 3, 0);
      a += qb_uint64_t(1) << order;
    }
}

void Task_mapper::remove(Mapping *m)
{
  Mapper::remove(m);
  unmap_bus(m->start, m->end);
}

} // namespace Dma

namespace {

enum : qb_umword_t { Op_map = 0, Op_unmap = 1, Op_set_space = 2, Op_clear_space = 3 };

qb_uint64_t word64(qb_utcb_t const *u, unsigned at)
{ return qb_uint64_t(u->mr[at]) | qb_uint64_t(u->mr[at + 1]) << 32; }

}

Dma_space::~Dma_space() { unbind(); }

void Dma_space::release(Mapping *m)
{
  m->mapper->remove(m);
  for (Mapping **at = &_mappings; *at; at = &(*at)->next_in_space)
    if (*at == m)
      {
        *at = m->next_in_space;
        break;
      }
  _heap.free(m);
}

void Dma_space::unbind()
{
  while (_mappings)
    release(_mappings);
  if (_mapper)
    _mapper->put();
  _mapper = nullptr;
}

qb_msg_tag_t Dma_space::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_DMA_SPACE, "N4Tavo9Dma_spaceE");
  if (proto != TAVO_PROTO_DMA_SPACE)
    return err_reply(-QB_EBADPROTO);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (words == 0 || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  bool const write = label & QB_CAP_RIGHT_W;
  switch (u->mr[0])
    {
    case Op_map:
      return map(u, words, items);
    case Op_unmap:
      if (words < 4)
        return err_reply(-QB_EMSGTOOSHORT);
      return err_reply(unmap(word64(u, 2)));
    case Op_set_space:
      if (words < 2)
        return err_reply(-QB_EMSGTOOSHORT);
      return err_reply(write ? set_space(u, words, items) : -QB_EPERM);
    case Op_clear_space:
      if (!write)
        return err_reply(-QB_EPERM);
      if (!_mapper)
        return err_reply(-QB_ENOENT);
      unbind();
      return err_reply(0);
    default:
      return err_reply(-QB_ENOSYS);
    }
}

qb_msg_tag_t Dma_space::map(qb_utcb_t *u, unsigned words, unsigned items)
{
  if (words < 7 || items < 1)
    return err_reply(-QB_EMSGTOOSHORT);
  if (!_mapper)
    return err_reply(-QB_EINVAL);
  qb_umword_t const ctl = u->mr[words], obj = u->mr[words + 1];
  if ((ctl & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_LOCAL_ID || !(obj & ~3u))
    return err_reply(-QB_EINVAL);
  if (!(obj & QB_CAP_RIGHT_W))
    return err_reply(-QB_EPERM);
  Dataspace *ds = reinterpret_cast<Server_object *>(uintptr_t(obj & ~3u))->as_dataspace();
  if (!ds)
    return err_reply(-QB_EINVAL);
  qb_umword_t const offset = u->mr[2];
  qb_umword_t size = u->mr[4];
  unsigned const attrs = unsigned(u->mr[5]), dir = unsigned(u->mr[6]);
  qb_uint64_t bus;
  Mapping *m = _mapper->map(_heap, ds, offset, &size, &bus);
  m->attrs = attrs;
  m->dir = dir;
  m->next_in_space = _mappings;
  _mappings = m;
  u->mr[0] = size;
  u->mr[2] = qb_umword_t(bus);
  u->mr[3] = qb_umword_t(bus >> 32);
  return qb_msg_tag(0, 4, 0, 0);
}

long Dma_space::unmap(qb_uint64_t bus)
{
  if (!_mapper)
    return -QB_EINVAL;
  // Only this space's own mappings: another space may share the mapper.
  for (Mapping *m = _mappings; m; m = m->next_in_space)
    if (m->start <= bus && bus <= m->end)
      {
        release(m);
        return 0;
      }
  return -QB_ENOENT;
}

long Dma_space::set_space(qb_utcb_t *u, unsigned words, unsigned items)
{
  _attrs = unsigned(u->mr[1]);
  unbind();
  if (_attrs & Phys_space)
    {
      _mapper = new Dma::Phys_mapper();
      return 0;
    }
  if (items < 1 || (u->mr[words] & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_MAPPED)
    return -QB_EINVAL;
  Dma::Task_mapper *t;
  if (long r = Dma::Task_mapper::find_or_make(Object_pool::Rcv_cap, &t))
    return r;
  _mapper = t;
  return 0;
}

} // namespace Vum
