#include "sched_proxy.h"
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Vum {

unsigned Sched_proxy::ncpus;
uint32_t Sched_proxy::info_word2;
Sched_proxy *Sched_proxy::_list;

namespace {

enum : unsigned { Effective = 0, Online = 1, Allowed = 2 };
enum : qb_umword_t { Info = 0, Run_thread = 1 };

// The kernel scheduler's info for the 32 CPUs from offset (granularity 0): its reply
// tag, with up to three reply words copied to reply[].
qb_msg_tag_t kernel_info(qb_umword_t offset, qb_umword_t reply[3])
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Info;
  u->mr[1] = offset;
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_SCHEDULER, 2, 0, 0), QB_BASE_SCHEDULER_CAP | QB_OP_CALL);
  for (unsigned i = 0; i < 3; ++i)
    reply[i] = u->mr[i];
  return t;
}

// A reply with at least `words` words and a sensible item count.
bool usable(qb_msg_tag_t t, unsigned words)
{
  return !qb_msg_tag_has_error(t) && qb_msg_tag_label(t) >= 0 && qb_msg_tag_words(t) >= words
         && !(t.raw & QB_MSG_TAG_TOO_MANY_ITEMS);
}

}

Sched_proxy::Sched_proxy(Malloc_container &heap) : _heap(heap), _words{}
{
  size_t const bytes = Cpu_bitmap::words_for(ncpus) * sizeof(uint32_t);
  for (auto &w : _words)
    {
      w = static_cast<uint32_t *>(bytes ? heap.alloc(bytes, 4) : nullptr);
      if (bytes && !w)
        {
          for (auto &f : _words)
            if (f)
              heap.free(f);
          throw Out_of_memory();
        }
    }
  map(Allowed).set_all(true);
  rescan();
  _next = _list;
  if (_next)
    _next->_pprev = &_next;
  _pprev = &_list;
  _list = this;
}

Sched_proxy::~Sched_proxy()
{
  drop_irq();
  for (auto w : _words)
    if (w)
      _heap.free(w);
  if (_pprev)
    {
      *_pprev = _next;
      if (_next)
        _next->_pprev = _pprev;
    }
}

void Sched_proxy::drop_irq()
{
  if (qb_cap_is_invalid(_irq))
    return;
  Object_pool::unmap_cap(_irq, 0x80000002);
  Object_pool::get().cap_alloc().free(_irq);
  _irq = QB_INVALID_CAP;
}

void Sched_proxy::set_allowed(uint32_t const *words, unsigned count)
{
  Cpu_bitmap allowed = map(Allowed);
  allowed.assign(words, count);
  map(Effective).intersect(map(Online), allowed);
}

void Sched_proxy::rescan()
{
  Cpu_bitmap online = map(Online);
  online.set_all(false);
  for (unsigned offset = 0; offset < ncpus; offset += 32)
    {
      qb_umword_t reply[3];
      if (!usable(kernel_info(offset, reply), 3))
        break;
      online.put_word(offset, reply[0]);
    }
  map(Effective).intersect(online, map(Allowed));
}

void Sched_proxy::cpus_changed()
{
  for (Sched_proxy *p = _list; p; p = p->_next)
    {
      p->rescan();
      if (!qb_cap_is_invalid(p->_irq))
        qb_invoke(qb_msg_tag(QB_PROTO_IRQ, 0, 0, 0), (p->_irq & QB_CAP_MASK) | QB_OP_SEND,
                  qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
    }
}

qb_msg_tag_t Sched_proxy::dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  if (qb_msg_tag_words(tag) + 2 * qb_msg_tag_items(tag) > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  switch (qb_msg_tag_label(tag))
    {
    case QB_PROTO_SCHEDULER:
      return sched_op(tag, u);
    case QB_PROTO_ICU:
      return icu_op(tag, u);
    case QB_PROTO_META:
      return meta_reply(tag, u, QB_PROTO_SCHEDULER, "N2Qb9SchedulerE", QB_PROTO_ICU);
    default:
      return err_reply(-QB_EBADPROTO);
    }
}

qb_msg_tag_t Sched_proxy::sched_op(qb_msg_tag_t tag, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag);
  if (words < 1)
    return err_reply(-QB_EMSGTOOSHORT);
  switch (u->mr[0])
    {
    case Info:
      {
        if (words < 2)
          return err_reply(-QB_EMSGTOOSHORT);
        uint32_t m;
        if (int r = cpu_info_map(map(Effective), uint32_t(u->mr[1]), &m))
          return err_reply(r);
        u->mr[0] = m;
        u->mr[1] = ncpus;
        u->mr[2] = info_word2;
        return qb_msg_tag(0, 3, 0, 0);
      }
    case Run_thread:
      return run_thread(tag, u);
    case 2:
      return err_reply(words < 3 ? -QB_EMSGTOOSHORT : -QB_ENOSYS);
    default:
      return err_reply(-QB_ENOSYS);
    }
}

qb_msg_tag_t Sched_proxy::run_thread(qb_msg_tag_t tag, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag);
  if (words < 5 || qb_msg_tag_items(tag) < 1)
    return err_reply(-QB_EMSGTOOSHORT);
  // Only a thread mapped into the receive slot can be run; a label of one of our own
  // objects names nothing the kernel scheduler knows.
  if ((u->mr[words] & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_MAPPED)
    return err_reply(-QB_EINVAL);
  Cpu_set_words const set = cpu_translate(map(Effective), { uint32_t(u->mr[1]), uint32_t(u->mr[2]) });
  qb_sched_param_t const p{ set.word0, set.map, proxy_priority(uint32_t(u->mr[3]), _base, _limit),
                            u->mr[4] };
  qb_msg_tag_t t = qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, Object_pool::Rcv_cap, p, u);
  if (qb_msg_tag_has_error(t))
    return err_reply(-2000 - long(qb_utcb_error_code(u)));
  return err_reply(qb_msg_tag_label(t));
}

qb_msg_tag_t Sched_proxy::icu_op(qb_msg_tag_t tag, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (words < 1)
    return err_reply(-QB_EMSGTOOSHORT);
  switch (u->mr[0])
    {
    case 0: // bind: keeping the capability would need a fresh receive slot, which
            // this server cannot give its receive buffer
      if (words < 2 || items < 1)
        return err_reply(-QB_EMSGTOOSHORT);
      if (u->mr[1] != 0 || (u->mr[words] & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_MAPPED)
        return err_reply(-QB_EINVAL);
      return err_reply(-QB_ENOMEM);
    case 1: // unbind
      if (words < 2 || items < 1)
        return err_reply(-QB_EMSGTOOSHORT);
      if (u->mr[1] != 0)
        return err_reply(-QB_EINVAL);
      drop_irq();
      return err_reply(0);
    case 2: // info
      u->mr[0] = 0;
      u->mr[1] = 1;
      u->mr[2] = 0;
      return qb_msg_tag(0, 3, 0, 0);
    case 3: // msi_info
      return err_reply(words < 4 ? -QB_EMSGTOOSHORT : -QB_EINVAL);
    case 4: // mask
    case 5: // unmask
      return err_reply(-QB_ENOREPLY);
    case 6: // set_mode
      return err_reply(words < 3 ? -QB_EMSGTOOSHORT : 0);
    default:
      return err_reply(-QB_ENOSYS);
    }
}

Cpu_hotplug_server &Cpu_hotplug_server::get()
{
  static Cpu_hotplug_server s;
  return s;
}

void Cpu_hotplug_server::init()
{
  Dbg const info(Dbg::Info);
  qb_umword_t reply[3];
  qb_msg_tag_t const t0 = kernel_info(0, reply);
  if (!usable(t0, 3))
    {
      int reason = -int(QB_EMSGTOOSHORT);
      if (qb_msg_tag_has_error(t0))
        reason = -2000 - int(qb_utcb_error_code(qb_utcb()));
      else if (qb_msg_tag_label(t0) < 0)
        {
          reason = qb_msg_tag_label(t0);
          Sched_proxy::info_word2 = 0;
          Sched_proxy::ncpus = 0;
        }
      else
        Sched_proxy::ncpus = qb_msg_tag_words(t0) >= 2 ? unsigned(reply[1]) : 0;
      info.printf("Could not query scheduler: %d\n", reason);
      return;
    }
  Sched_proxy::ncpus = unsigned(reply[1]);
  Sched_proxy::info_word2 = uint32_t(reply[2]);

  Object_pool &pool = Object_pool::get();
  qb_cap_sel_t const sel = pool.cap_alloc().alloc();
  if (qb_cap_is_invalid(sel))
    {
      info.printf("Could not allocate capability for CPU hotplug\n");
      return;
    }
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(QB_PROTO_IRQ_SENDER);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(sel, 0);
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Object_pool::Factory | QB_OP_CALL);
  if (qb_reply_result(t, u) < 0)
    {
      info.printf("Could not allocate IRQ for CPU hotplug\n");
      return;
    }
  u->mr[0] = 0x10;
  u->mr[1] = qb_umword_t(uintptr_t(this));
  u->mr[2] = QB_MAP_ITEM_MAP;
  u->mr[3] = Object_pool::Thread | 0x34;
  t = qb_invoke(qb_msg_tag(QB_PROTO_KOBJECT, 2, 1, 0), sel | QB_OP_CALL);
  if (qb_reply_result(t, u) < 0)
    {
      info.printf("Could not attach to CPU hotplug IRQ\n");
      return;
    }
  u->mr[0] = 0;
  u->mr[1] = 0;
  u->mr[2] = QB_MAP_ITEM_MAP;
  u->mr[3] = sel | 0x37;
  t = qb_invoke(qb_msg_tag(QB_PROTO_ICU, 2, 1, 0), QB_BASE_SCHEDULER_CAP | QB_OP_CALL);
  if (qb_reply_result(t, u) < 0)
    info.printf("Could not bind CPU hotplug IRQ to scheduler\n");
}

qb_msg_tag_t Cpu_hotplug_server::dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *)
{
  Sched_proxy::cpus_changed();
  return err_reply(-QB_ENOREPLY);
}

} // namespace Vum
