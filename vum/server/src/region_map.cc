#include "region_map.h"
#include "debug.h"
#include "qb/err.h"
#include "qb/fpage.h"
#include "qb/kip.h"
#include "qb/protocols.h"

namespace Vum {

namespace {

Dbg const rm_warn(Dbg::Warn, "rm");
Dbg const rm_trace(Dbg::Server, "rm");

enum : qb_umword_t { Page = 4096, Fault_write = 0x2, Fault_exec = 0x4 };

} // namespace

Region_map::Region_map(void const *kip, qb_addr_t min, qb_addr_t max)
: _map(Region_node_alloc{ this }, min, max)
{
  reserve_kip_ranges(kip);
  _map.reserve_area(0, Page, 0);
}

void Region_map::reserve_kip_ranges(void const *kip)
{
  if (!kip)
    return;
  auto const *k = static_cast<Qb::Kip const *>(kip);
  for (auto const &d : k->mem_descs)
    if (d.type() == Qb::Mem_desc::Reserved && d.is_virtual() && !d.degenerate())
      _map.reserve_area(d.start(), d.end() - d.start() + 1, Region_tree::Reserved, 12);
}

long Region_map::rm_attach_ds(qb_umword_t const item[2], unsigned long region_flags,
                              Region_handler *h)
{
  // Only a gate of the root task itself, delivered as its label, names a dataspace.
  if ((item[0] & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_LOCAL_ID || item[1] <= 3)
    return -QB_ENOENT;
  auto *o = reinterpret_cast<Server_object *>(uintptr_t(item[1] & ~qb_umword_t(3)));
  Dataspace *ds = o->as_dataspace();
  if (!ds)
    return -QB_ENOENT;
  unsigned avail = ds->flags() & 0xf;
  if (!(item[1] & QB_CAP_RIGHT_W))
    avail &= ~unsigned(Dataspace::W);
  avail |= Dataspace::Cache_mask;
  if ((region_flags & 0xff) & ~avail)
    return -1;
  h->ds.set(ds);
  return 0;
}

qb_msg_tag_t Region_map::page_fault(qb_umword_t addr, qb_umword_t pc, qb_utcb_t *u)
{
  rm_trace.printf("page fault: %lx pc=%lx\n", static_cast<unsigned long>(addr),
                  static_cast<unsigned long>(pc));
  bool const write = addr & Fault_write, exec = addr & Fault_exec;
  auto const *n = _map.find_region(addr);
  Dataspace *ds = n ? n->handler.ds.get() : nullptr;
  if (!ds)
    {
      rm_warn.printf("unhandled %s page fault at 0x%lx pc=0x%lx\n",
                     write ? "write" : exec ? "instruction" : "read",
                     static_cast<unsigned long>(addr), static_cast<unsigned long>(pc));
      return err_reply(-QB_ENOMEM);
    }
  unsigned const flags = n->handler.flags;
  if (write && !(flags & Region_tree::Writable))
    {
      rm_warn.printf("write page fault in readonly region at 0x%lx pc=0x%lx\n",
                     static_cast<unsigned long>(addr), static_cast<unsigned long>(pc));
      return err_reply(-QB_EACCESS);
    }
  if (exec && !(flags & Region_tree::Executable))
    {
      rm_warn.printf("instruction page fault in non-exec region at 0x%lx pc=0x%lx\n",
                     static_cast<unsigned long>(addr), static_cast<unsigned long>(pc));
      return err_reply(-QB_EACCESS);
    }
  qb_addr_t const start = n->key.start;
  qb_umword_t const page_offs = (addr - start) & ~(Page - 1);
  unsigned rights = flags & 0xff;
  if (!write)
    rights &= ~unsigned(Region_tree::Writable);
  Dataspace::Address a = ds->address(qb_umword_t(n->handler.offset + page_offs), rights, addr,
                                     start, n->key.end);
  if (a.failed())
    {
      rm_warn.printf("mapping for page fault failed with error %d at 0x%lx pc=0x%lx\n", -99,
                     static_cast<unsigned long>(addr), static_cast<unsigned long>(pc));
      return err_reply(-QB_ENOMEM);
    }
  qb_umword_t const base = (start + page_offs) & ~(Page - 1);
  u->mr[0] = base | QB_MAP_ITEM_MAP | Dataspace::cache_attr(flags, 0);
  u->mr[1] = a.fpage;
  return qb_msg_tag(0, 0, 1, 0);
}

qb_msg_tag_t Region_map::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  unsigned const words = qb_msg_tag_words(tag);
  switch (proto)
    {
    case QB_PROTO_META:
      return meta_reply(tag, u, TAVO_PROTO_RM, "N4Tavo2RmE", QB_PROTO_PAGE_FAULT);
    case TAVO_PROTO_RM:
      return rm_dispatch(tag, label, u);
    case QB_PROTO_PAGE_FAULT:
      if (words < 2)
        return err_reply(-QB_EMSGTOOSHORT);
      return page_fault(u->mr[0], u->mr[1], u);
    case QB_PROTO_IO_PAGE_FAULT:
      {
        if (words < 2)
          return err_reply(-QB_EMSGTOOSHORT);
        qb_umword_t const fp = u->mr[0];
        rm_warn.printf("IO-port-fault: port=0x%lx size=%d pc=0x%lx\n",
                       static_cast<unsigned long>(fp >> 12), 1 << ((fp >> 6) & 0x3f),
                       static_cast<unsigned long>(u->mr[1]));
        return err_reply(-QB_ENOMEM);
      }
    default:
      return err_reply(-QB_EBADPROTO);
    }
}

} // namespace Vum
