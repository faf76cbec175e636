#include "region_map.h"
#include <stdio.h>
#include <string.h>
#include "exception_signal_map.h"
#include "ipc/clients.h"
#include "qb/exc_regs.h"
#include "qb/ipc_error.h"
#include "rm_logic.h"
#include "sys/dbg.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Itas {

namespace {

Qb::Dbg const rm_warn(Qb::Dbg::Warn, "tavo_itas", "rm");
Qb::Dbg const rm_trace(Qb::Dbg::Server, "tavo_itas", "rm");

enum : qb_umword_t
{
  Fault_write = 0x2, Fault_exec = 0x4, Forwarded_pc = 0xfffffffd, Whole_space_mem = 0xfd0,
  Batch_max = 31, Info_name_max = 50,
};

Qb::Type_info const pf_type{ QB_PROTO_PAGE_FAULT, 0, nullptr, nullptr };
Qb::Type_info const exc_type{ QB_PROTO_EXCEPTION, 0, nullptr, nullptr };
Qb::Type_info const dbg_type{ TAVO_PROTO_DEBUG_OBJ, 0, nullptr, nullptr };
Qb::Type_info const *const rm_bases[] = { &pf_type, &exc_type, &dbg_type };
Qb::Type_info const rm_type{ TAVO_PROTO_RM, 3, rm_bases, "N4Tavo2RmE" };

qb_msg_tag_t label_only(long l) { return qb_msg_tag(int(l), 0, 0, 0); }

char const *access_text(qb_umword_t addr)
{ return (addr & Fault_write) ? "write" : (addr & Fault_exec) ? "instruction" : "read"; }

// One batch of the parent's regions or areas from start: the count (< 1: none left or
// an error), the records in recs.
int parent_list(qb_cap_sel_t parent, qb_umword_t op, qb_addr_t start, Tavo::Util::Region *recs)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = op;
  u->mr[1] = start;
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(TAVO_PROTO_RM, 2, 0, 0), (parent & QB_CAP_MASK) | QB_OP_CALL);
  int const n = qb_reply_result(t, u);
  if (n < 1)
    return n;
  // The batch must fit what was asked for and what the message holds.
  if (unsigned(n) > Batch_max || qb_msg_tag_words(t) < unsigned(2 * n))
    return -QB_ERANGE;
  for (int i = 0; i < n; ++i)
    recs[i] = Tavo::Util::Region{ u->mr[2 * i], u->mr[2 * i + 1] };
  return n;
}

// The name of the parent's region at addr (empty when it has none or the call fails).
unsigned parent_name(qb_cap_sel_t parent, qb_addr_t addr, char *name, unsigned max)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 7;
  u->mr[1] = addr;
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(TAVO_PROTO_RM, 2, 0, 0), (parent & QB_CAP_MASK) | QB_OP_CALL);
  if (qb_reply_result(t, u) < 0 || qb_msg_tag_words(t) < 1)
    return 0;
  qb_umword_t len = u->mr[0];
  if (len)
    --len;      // the NUL
  unsigned const avail = qb_msg_tag_words(t) * 4 - 4;
  if (len > avail)
    len = avail;
  if (len > max)
    len = max;
  memcpy(name, reinterpret_cast<char const *>(&u->mr[1]), len);
  unsigned n = 0;
  while (n < len && name[n])
    ++n;
  return n;
}

} // namespace

bool Region_handler::has_ds() const
{ return !qb_cap_is_invalid(ds) && !(flags & (Region_tree::Reserved | Region_tree::Pager)); }

void Region_handler::clear(qb_uint64_t offs, unsigned long len) const
{
  if (has_ds())
    Tavo::Dataspace::clear(ds, offs, len);
}

Region_map::Region_map(qb_addr_t min, qb_addr_t max)
  : Served_object<Region_map>(&rm_type), _map(Node_alloc{}, min, max)
{
  protocols().set(TAVO_PROTO_RM, &Region_map::op_rm);
  protocols().set(QB_PROTO_PAGE_FAULT, &Region_map::op_page_fault);
  protocols().set(QB_PROTO_IO_PAGE_FAULT, &Region_map::op_io_fault);
  protocols().set(QB_PROTO_EXCEPTION, &Region_map::op_exception);
  protocols().set(TAVO_PROTO_DEBUG_OBJ, &Region_map::op_dump);
}

long Region_map::rm_attach_ds(qb_umword_t const item[2], unsigned long, Region_handler *h)
{
  // The task's own selector, as the kernel delivers it between threads of one task.
  if ((item[0] & QB_RCV_ITEM_CAP_MASK) != QB_RCV_ITEM_CAP_OWN_SEL)
    return -QB_ENOENT;
  h->ds = item[1] & QB_CAP_MASK;
  return 0;
}

qb_msg_tag_t Region_map::op_rm(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag);
  if (words >= 3)
    {
      qb_umword_t const op = u->mr[0], addr = u->mr[1], size = u->mr[2];
      qb_umword_t const flags = words >= 4 ? u->mr[3] : 0;
      switch (op)
        {
        case Op_attach:
          // The map holds no reserved regions of its own.
          if (flags & Region_tree::Reserved)
            return label_only(-QB_EADDRNOTAVAIL);
          if (!(flags & (Region_tree::Search_address | Region_tree::In_area)) && touches_window(addr, size))
            return label_only(-QB_EINVAL);
          break;
        case Op_detach:
        case Op_reserve_area:
          if (op == Op_reserve_area && (flags & Region_tree::Search_address))
            break;
          if (touches_window(addr, size))
            return label_only(-QB_EINVAL);
          break;
        }
    }
  if (words >= 2 && u->mr[0] == Op_free_area && touches_window(u->mr[1], 1))
    return label_only(-QB_EINVAL);
  return rm_dispatch(tag, label, u);
}

qb_msg_tag_t Region_map::rm_find(qb_utcb_t *u, unsigned words)
{
  if (words < 3)
    return label_only(-QB_EMSGTOOSHORT);
  qb_umword_t const addr = u->mr[1];
  qb_umword_t const size = u->mr[2] ? u->mr[2] : 1;
  qb_umword_t const last = size - 1 > ~qb_umword_t(0) - addr ? ~qb_umword_t(0) : addr + size - 1;
  Tavo::Util::Region const want{ addr, last };
  qb_umword_t extra = 0;
  auto const *n = _map.find_region(want);
  if (!n)
    {
      n = _map.find_area(want);
      extra = In_area_flag;
    }
  if (!n)
    return label_only(-QB_ENOENT);
  u->mr[0] = n->key.start;
  u->mr[1] = n->key.end + 1 - n->key.start;
  u->mr[2] = n->handler.flags | extra;
  u->mr[4] = qb_umword_t(n->handler.offset);
  u->mr[5] = qb_umword_t(n->handler.offset >> 32);
  u->mr[6] = n->handler.ds;
  return qb_msg_tag(0, 7, 0, 0);
}

long Region_map::forward_page_fault(qb_cap_sel_t pager, qb_umword_t addr)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = addr;
  u->mr[1] = Forwarded_pc;
  u->buf_desc = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = Whole_space_mem;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(QB_PROTO_PAGE_FAULT, 2, 0, 0), (pager & QB_CAP_MASK) | QB_OP_CALL);
  u->br[0] = 0;
  if (qb_msg_tag_has_error(t))
    return -2000 - long(u->error & QB_IPC_ERROR_MASK);
  long const l = qb_msg_tag_label(t);
  return l < 0 ? l : 0;
}

long Region_map::map(Region_handler const &h, qb_umword_t addr, Tavo::Util::Region const &r, bool write)
{
  unsigned rights = h.flags & 0xff;
  if (!write)
    rights &= ~unsigned(Region_tree::Writable);
  if ((h.flags & Region_tree::Reserved) || qb_cap_is_invalid(h.ds))
    return -QB_ENOENT;
  if (h.flags & Region_tree::Pager)
    return forward_page_fault(h.ds, addr);
  qb_umword_t const spot = addr & ~qb_umword_t(0xf);
  unsigned order = map_order(addr, r.start, r.end);
  return Tavo::Dataspace::map_region(h.ds, h.offset + (spot - r.start), &order, rights, spot);
}

long Region_map::resolve_page_fault(qb_umword_t addr, qb_umword_t pc)
{
  if (rm_trace.is_active())
    rm_trace.printf("page fault: %lx pc=%lx\n", (unsigned long)addr, (unsigned long)pc);
  auto const *n = _map.find_region(addr);
  if (!n || qb_cap_is_invalid(n->handler.ds))
    {
      if (rm_warn.is_active())
        rm_warn.printf("unhandled %s page fault at 0x%lx pc=0x%lx\n", access_text(addr), (unsigned long)addr,
                       (unsigned long)pc);
      return -QB_ENOMEM;
    }
  unsigned const flags = n->handler.flags;
  if ((addr & Fault_write) && !(flags & Region_tree::Writable))
    {
      if (rm_warn.is_active())
        rm_warn.printf("write page fault in readonly region at 0x%lx pc=0x%lx\n", (unsigned long)addr,
                       (unsigned long)pc);
      return -QB_EACCESS;
    }
  if ((addr & Fault_exec) && !(flags & Region_tree::Executable))
    {
      if (rm_warn.is_active())
        rm_warn.printf("instruction page fault in non-exec region at 0x%lx pc=0x%lx\n", (unsigned long)addr,
                       (unsigned long)pc);
      return -QB_EACCESS;
    }
  Region_handler const h = n->handler;
  Tavo::Util::Region const r = n->key;
  long const e = map(h, addr, r, addr & Fault_write);
  if (e)
    {
      if (rm_warn.is_active())
        rm_warn.printf("mapping for page fault failed with error %d at 0x%lx pc=0x%lx\n", int(e),
                       (unsigned long)addr, (unsigned long)pc);
      return -QB_ENOMEM;
    }
  return 0;
}

qb_msg_tag_t Region_map::op_page_fault(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  if (qb_msg_tag_words(tag) < 2)
    return label_only(-QB_EMSGTOOSHORT);
  long const r = resolve_page_fault(u->mr[0], u->mr[1]);
  if (r < 0)
    return label_only(r);
  // The page is in the task already; the thread repeats its access.
  u->mr[0] = 0;
  u->mr[1] = 0;
  return qb_msg_tag(0, 0, 1, 0);
}

qb_msg_tag_t Region_map::op_io_fault(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  if (qb_msg_tag_words(tag) < 2)
    return label_only(-QB_EMSGTOOSHORT);
  qb_umword_t const fp = u->mr[0];
  Qb::Err(Qb::Err::Normal, "tavo_itas").printf("IO-port-fault: port=0x%lx size=%d pc=0x%lx\n",
                                               (unsigned long)(fp >> 12), 1 << ((fp >> 6) & 0x3f),
                                               (unsigned long)u->mr[1]);
  return label_only(-QB_ENOMEM);
}

qb_msg_tag_t Region_map::op_exception(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  if (qb_msg_tag_words(tag) < QB_EXC_REGS_WORDS)
    return label_only(-QB_EMSGTOOSHORT);
  if (qb_debug_level & Qb::Dbg::Warn)
    {
      Tavo::Exc_regs regs;
      memcpy(&regs, u->mr, sizeof regs);
      Tavo::Aux const *aux = Tavo::aux();
      fputs(Tavo::unhandled_line(aux ? reinterpret_cast<char const *>(uintptr_t(aux->binary)) : "?", regs,
                                 aux ? uint32_t(aux->ldr_flags) : 0)
              .c_str(),
            stdout);
      fflush(stdout);
    }
  // No reply: the thread stays where it stopped.
  return label_only(-QB_ENOREPLY);
}

qb_msg_tag_t Region_map::op_dump(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *)
{
  if (qb_msg_tag_words(tag) < 1)
    return label_only(-QB_EMSGTOOSHORT);
  dump();
  return label_only(0);
}

void Region_map::dump() const
{
  printf("Region mapping: limits [%lx-%lx]\n", (unsigned long)_map.min_addr(), (unsigned long)_map.max_addr());
  printf(" Area map:\n");
  _map.for_each_area([](Region_tree::Node const *n) {
    printf("  [%10lx-%10lx] -> flags=%x\n", (unsigned long)n->key.start, (unsigned long)n->key.end,
           unsigned(n->handler.flags));
  });
  printf(" Region map:\n");
  _map.for_each_region([](Region_tree::Node const *n) {
    unsigned const f = n->handler.flags;
    char const letters[7] = { f & 0x4 ? 'r' : '-', f & 0x2 ? 'w' : '-', f & 0x1 ? 'x' : '-',
                              f & 0x200 ? 'D' : '-', f & 0x400 ? 'P' : '-', f & 0x800 ? 'R' : '-', 0 };
    printf("  %010lx-%010lx ds=%04lx@%07llx %s/%04x %07llx: %.*s \n", (unsigned long)n->key.start,
           (unsigned long)n->key.end, (unsigned long)(n->handler.ds >> 12), (unsigned long long)n->handler.offset,
           letters, f, (unsigned long long)n->backing_offset, int(n->name_len), n->name);
  });
  fflush(stdout);
}

bool Region_map::insert_regions(qb_cap_sel_t parent)
{
  Tavo::Util::Region recs[Batch_max];
  qb_addr_t at = 0;
  for (;;)
    {
      int const n = parent_list(parent, Op_get_regions, at, recs);
      if (n == -QB_ERANGE)
        return false;
      if (n < 1)
        break;
      for (int i = 0; i < n; ++i)
        {
          char name[Info_name_max];
          unsigned const len = parent_name(parent, recs[i].start, name, Region_tree::Name_max);
          Region_handler h;
          h.ds = parent & QB_CAP_MASK;
          h.flags = Region_tree::Pager | Region_tree::Readable | Region_tree::Writable | Region_tree::Executable;
          if (recs[i].end <= recs[i].start
              || _map.attach(recs[i].start, recs[i].size(), h.flags, h, 0, name, len) == Region_tree::Fail)
            return false;
        }
      if (recs[n - 1].end == ~0ul)
        break;
      at = recs[n - 1].end + 1;
    }
  at = 0;
  for (;;)
    {
      int const n = parent_list(parent, Op_get_areas, at, recs);
      if (n == -QB_ERANGE)
        return false;
      if (n < 1)
        break;
      // The parent's areas are its own closed ranges, never the application's: they
      // stay closed here too.
      for (int i = 0; i < n; ++i)
        if (recs[i].end <= recs[i].start
            || _map.reserve_area(recs[i].start, recs[i].size(), Region_tree::Reserved) == Region_tree::Fail)
          return false;
      if (recs[n - 1].end == ~0ul)
        break;
      at = recs[n - 1].end + 1;
    }
  return true;
}

bool Region_map::close_window()
{
  // Around the parent's closed ranges that already lie there.
  qb_addr_t at = Window_start;
  while (at < Window_end)
    {
      if (auto const *a = _map.find_area(at))
        {
          at = a->key.end + 1;
          continue;
        }
      qb_addr_t end = at;
      while (end < Window_end && !_map.find_area(end))
        end += 0x1000;
      if (_map.reserve_area(at, end - at, Region_tree::Reserved) == Region_tree::Fail)
        return false;
      at = end;
    }
  return true;
}

} // namespace Itas
