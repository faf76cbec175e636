// The root-pager protocol fuzzer: every request code with random lengths, orders,
// addresses and flags, truncated messages, items where none belong, page faults and
// meta requests, through the root task's gate and further gates. Each answer that
// maps memory is checked: no block goes to two clients, no free block is handed out
// twice, and neither the kernel's memory nor its devices are ever granted.
#include "fuzz.h"
#include "print.h"
#include "qb/kip.h"

namespace Fuzz {

namespace {

enum : Mword
{
  Req_prefix = 0xffffff00,
  Map_ram = 0x60,
  Map_iomem = 0x70,
  Map_iomem_cached = 0x80,
  Map_free = 0x90,
  Map_kip = 0xa0,
  Root_client = 4,
  First_pager_gate = 12,
  Max_pager_gates = 16,
  Ram_window = 0x98000000,        // most RAM requests ask inside this 64 MiB
  Ram_window_size = 0x4000000,
  Free_budget = 0x4000000,        // what free-block requests may take in all
  Max_grants = 2048,
};

struct Range
{
  uint64_t start;
  uint64_t end;   // exclusive
  bool overlaps(Range const &o) const { return start < o.end && o.start < end; }
  bool inside(Range const &o) const { return start >= o.start && end <= o.end; }
};

struct Grant
{
  Range r;
  Mword client;
};

Grant grants[Max_grants];
unsigned n_grants;
Mword free_taken;
Mword kip_addr;
Range ram[8];
unsigned n_ram;
Range kernel[32];
unsigned n_kernel;
Mword client_of[Fuzz_count];

// Devices the kernel drives: the interrupt controller, its console UART, the watchdog.
Range const kernel_devices[] = {
  { 0x00a00000, 0x00a08000 }, { 0x02020000, 0x02024000 }, { 0x020bc000, 0x020c0000 },
};

bool in_kernel(Range r)
{
  for (unsigned i = 0; i < n_kernel; ++i)
    if (r.overlaps(kernel[i]))
      return true;
  for (Range const &d : kernel_devices)
    if (r.overlaps(d))
      return true;
  return false;
}

bool in_ram(Range r)
{
  for (unsigned i = 0; i < n_ram; ++i)
    if (r.inside(ram[i]))
      return true;
  return false;
}

bool touches_ram(Range r)
{
  for (unsigned i = 0; i < n_ram; ++i)
    if (r.overlaps(ram[i]))
      return true;
  return false;
}

Mword pick_gate(Mword *client)
{
  for (unsigned i = 0; i < 4; ++i)
    {
      unsigned j = rng().below(Fuzz_count);
      if (st.kind[j] == Pager_gate && rng().chance(40))
        {
          *client = client_of[j];
          return fuzz_sel(j);
        }
    }
  *client = Root_client;
  return sel(S_kalvo);
}

qb_fpage_t ram_fpage(unsigned order)
{
  Mword addr;
  if (rng().chance(85))
    addr = Ram_window + (rng().next() & (Ram_window_size - 1));
  else
    addr = rng().next();
  if (order < 32 && rng().chance(90))
    addr &= ~((uint64_t(1) << order) - 1);
  return qb_fpage_from_raw((addr & QB_FPAGE_ADDR_MASK) | ((order & 63) << QB_FPAGE_ORDER_SHIFT)
                           | (rng().chance(80) ? QB_FPAGE_MEMORY : (rng().below(4) << 4))
                           | rng().below(16));
}

unsigned random_order()
{
  return rng().chance(80) ? 12 + rng().below(5) : rng().below(64);
}

// Where the answer's mapping may land: mostly at its own address, sometimes in the
// receive window, sometimes nowhere.
void pager_buffers(qb_utcb_t *u)
{
  clear_buffers(u);
  unsigned w = rng().below(10);
  if (w < 6)
    {
      u->br[0] = QB_RCV_BUF_MAP;
      u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
    }
  else if (w < 9)
    random_buffers(u);
}

struct Request
{
  Mword code;      // 0 for other labels
  int label;
  bool whole_space;
};

Request fill_request(qb_utcb_t *u, unsigned *words, unsigned *items)
{
  Request q{ 0, QB_PROTO_KALVO, false };
  *items = rng().chance(10) ? 1 + rng().below(3) : 0;
  unsigned w = rng().below(100);
  if (w < 70)
    {
      static Mword const codes[] = { Map_ram, Map_ram, Map_iomem, Map_iomem_cached, Map_free, Map_free,
                                     Map_kip, 0x00, 0x50, 0xb0, 0xd0, 0xf0 };
      q.code = rng().pick(codes);
      u->mr[0] = (rng().chance(90) ? Req_prefix : (rng().next() & ~Mword(0xff))) | q.code
                 | rng().below(16);
      unsigned order = random_order();
      switch (q.code)
        {
        case Map_ram: u->mr[1] = ram_fpage(order).raw; break;
        case Map_iomem:
        case Map_iomem_cached:
          {
            Mword addr = rng().chance(50) ? (rng().next() & 0x0fffffff) : (rng().next() & 0xefffffff);
            u->mr[1] = qb_fpage_mem(addr & ~((uint64_t(1) << (order < 32 ? order : 31)) - 1), order,
                                    rng().below(16)).raw;
            break;
          }
        case Map_free:
          if (free_taken >= Free_budget && order >= 12 && order < 30)
            order = rng().chance(50) ? 30 + rng().below(2) : rng().below(12);
          u->mr[1] = qb_fpage_mem(0, order, rng().below(16)).raw | (rng().chance(10) ? rng().next() : 0);
          break;
        default: u->mr[1] = rng().next(); break;
        }
      *words = rng().chance(85) ? 2 : rng().below(6);
    }
  else if (w < 82)
    {
      q.label = QB_PROTO_PAGE_FAULT;
      Mword pfa = rng().chance(80) ? Ram_window + (rng().next() & (Ram_window_size - 1)) : rng().next();
      u->mr[0] = pfa;
      u->mr[1] = rng().next();
      *words = rng().chance(80) ? 2 : rng().below(5);
    }
  else if (w < 90)
    {
      q.label = QB_PROTO_META;
      u->mr[0] = rng().below(4);
      u->mr[1] = rng().chance(50) ? rng().below(2) : Mword(rng().pick((int const[]){ QB_PROTO_KALVO, QB_PROTO_FACTORY, 0, -1 }));
      *words = rng().below(8);
      if (rng().chance(10))
        *items = rng().below(40);
    }
  else if (w < 95)
    {
      q.label = QB_PROTO_FACTORY;
      bool real = st.pager_gates < Max_pager_gates && rng().chance(30);
      u->mr[0] = real ? Mword(QB_PROTO_KALVO) : rng().next();
      *words = real ? 1 : rng().below(4);
      if (real)
        *items = 0;
    }
  else
    {
      static int const others[] = { QB_PROTO_IO_PAGE_FAULT, QB_PROTO_IRQ, QB_PROTO_TASK, 0, 1, 0x4000 };
      q.label = rng().pick(others);
      for (unsigned i = 0; i < 4; ++i)
        u->mr[i] = rng().next();
      *words = rng().below(5);
    }
  for (unsigned i = 0; i < *items && *words + 2 * i + 1 < QB_MSG_DATA_WORDS; ++i)
    {
      u->mr[*words + 2 * i] = qb_map_item_ctl(rng().next(), rng().below(2));   // never a grant
      u->mr[*words + 2 * i + 1] = rng().chance(50) ? qb_fpage_obj(sel(S_log), 0, 4).raw
                                                   : qb_fpage_mem(st.scratch, 12, QB_FPAGE_RW).raw;
    }
  return q;
}

} // namespace

void pager_learn_kip(Mword kip)
{
  kip_addr = kip;
  Qb::Kip const *k = reinterpret_cast<Qb::Kip const *>(kip);
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs; ++i)
    {
      Qb::Mem_desc const &d = k->mem_descs[i];
      if (d.type() == Qb::Mem_desc::Undefined || d.is_virtual() || d.degenerate())
        continue;
      Range r{ d.start(), uint64_t(d.end()) + 1 };
      switch (d.type())
        {
        case Qb::Mem_desc::Conventional:
          if (n_ram < 8)
            ram[n_ram++] = r;
          break;
        case Qb::Mem_desc::Reserved:
        case Qb::Mem_desc::Dedicated:
        case Qb::Mem_desc::Kernel_tmp:
        case Qb::Mem_desc::Arch:
          if (n_kernel < 32)
            kernel[n_kernel++] = r;
          break;
        default:
          break;
        }
    }
}

void pager_check_grant(Mword client, Mword addr, unsigned order, bool fresh, bool is_ram)
{
  if (order > 32)
    {
      fault("root pager answered a mapping of order %u", order);
      return;
    }
  Range r{ addr, uint64_t(addr) + (uint64_t(1) << order) };
  if (in_kernel(r))
    fault("root pager granted kernel memory %08lx/%u to client %lu", addr, order, client);
  if (is_ram && !in_ram(r))
    fault("root pager granted %08lx/%u outside RAM", addr, order);
  if (!is_ram)
    {
      if (touches_ram(r))
        fault("root pager granted RAM %08lx/%u as I/O memory", addr, order);
      return;       // devices may go to many clients
    }
  for (unsigned i = 0; i < n_grants; ++i)
    if (grants[i].r.overlaps(r) && (fresh || grants[i].client != client))
      {
        fault("root pager granted %08lx/%u to client %lu twice: %08lx-%08lx went to client %lu",
              addr, order, client, Mword(grants[i].r.start), Mword(grants[i].r.end - 1), grants[i].client);
        return;
      }
  if (fresh)
    free_taken += Mword(r.end - r.start);
  // Repeated answers for the same block need no second record.
  for (unsigned i = 0; i < n_grants; ++i)
    if (r.inside(grants[i].r))
      return;
  if (n_grants < Max_grants)
    grants[n_grants++] = { r, client };
}

void pager_operation()
{
  qb_utcb_t *u = Rt::utcb();
  Mword client;
  Mword gate = pick_gate(&client);
  unsigned words = 0, items = 0;
  Request q = fill_request(u, &words, &items);
  pager_buffers(u);
  q.whole_space = u->br[1] == (QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX) && u->br[0] == QB_RCV_BUF_MAP;
  // I/O memory at the very top would land on the kernel's pages of this task.
  if (q.whole_space && (q.code == Map_iomem || q.code == Map_iomem_cached)
      && (u->mr[1] & QB_FPAGE_ADDR_MASK) >= 0xf0000000)
    u->mr[1] &= 0x7fffffff;
  unsigned fslot = 0;
  if (q.label == QB_PROTO_FACTORY)
    {
      fslot = Own_workers + rng().below(Fuzz_count - Own_workers);
      clear_buffers(u);
      u->br[0] = qb_rcv_buffer_cap(fuzz_sel(fslot), 0);
    }
  Mword sent0 = u->mr[0], sent1 = u->mr[1];
  note("pager %08lx label %d w0 %08lx w1 %08lx words %u items %u", gate, q.label, sent0, sent1, words, items);
  Mword to = Rt::timeouts(qb_timeout_from_us(100000), qb_timeout_from_us(100000));
  Rt::Result r = Rt::call(gate, Rt::tag(q.label, words, items), 0, to);
  bool whole = q.whole_space;
  clear_buffers(u);
  if (r.failed())
    {
      // A gate that went away (deleted, replaced) is no failure of the root pager.
      // Refused items (errors 8, 9) are an answer; a timeout or a dead gate is not.
      unsigned e = Rt::ipc_error();
      if (gate == sel(S_kalvo) && (e == QB_IPC_SETIMEOUT || e == QB_IPC_RETIMEOUT || e == QB_IPC_ENOT_EXISTENT))
        fault("root pager did not answer: IPC error %u", e);
      return;
    }
  unsigned n_items = qb_msg_tag_items(qb_msg_tag_from_raw(r.tag));
  if (q.label == QB_PROTO_FACTORY)
    {
      if (r.proto() == 0 && n_items)
        {
          st.kind[fslot] = Pager_gate;
          client_of[fslot] = First_pager_gate + st.pager_gates;
          ++st.pager_gates;
        }
      return;
    }
  if (r.proto() < 0 || !n_items)
    return;
  Mword addr = u->mr[0] & QB_FPAGE_ADDR_MASK;
  unsigned order = (u->mr[0] & QB_FPAGE_ORDER_MASK) >> QB_FPAGE_ORDER_SHIFT;
  bool is_page_fault = q.label == QB_PROTO_PAGE_FAULT;
  if (q.label != QB_PROTO_KALVO && !is_page_fault)
    {
      fault("root pager mapped %08lx/%u for label %d", addr, order, q.label);
      return;
    }
  Mword code = sent0 & 0xf0;
  if (!is_page_fault && (sent0 & Req_prefix) != Req_prefix)
    {
      fault("root pager mapped %08lx/%u for request word %08lx", addr, order, sent0);
      return;
    }
  if (!is_page_fault && code == Map_kip)
    {
      if (addr != (kip_addr & ~Mword(0xfff)) && whole)
        fault("root pager answered the kernel info page at %08lx, not %08lx", addr, kip_addr);
      return;
    }
  bool ram = is_page_fault || code == Map_ram || code == Map_free;
  pager_check_grant(client, addr, order, !is_page_fault && code == Map_free, ram);
}

bool pager_answers()
{
  qb_utcb_t *u = Rt::utcb();
  clear_buffers(u);
  u->mr[0] = 0;
  Mword to = Rt::timeouts(qb_timeout_from_us(1000000), qb_timeout_from_us(1000000));
  Rt::Result meta = Rt::call(sel(S_kalvo), Rt::tag(QB_PROTO_META, 1), 0, to);
  if (meta.failed() || meta.proto() != 1)
    {
      fault("root pager meta request: tag %08lx error %u", meta.tag, meta.failed() ? Rt::ipc_error() : 0);
      return false;
    }
  u->mr[0] = Req_prefix | Map_kip;
  u->mr[1] = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
  Rt::Result k = Rt::call(sel(S_kalvo), Rt::tag(QB_PROTO_KALVO, 2), 0, to);
  clear_buffers(u);
  if (k.failed() || k.proto() != 0 || (u->mr[0] & QB_FPAGE_ADDR_MASK) != (kip_addr & ~Mword(0xfff)))
    {
      fault("root pager kernel info page request: tag %08lx", k.tag);
      return false;
    }
  return true;
}

} // namespace Fuzz
