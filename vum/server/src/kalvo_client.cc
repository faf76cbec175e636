#include "kalvo_client.h"
#include "sys/invoke.h"

namespace {
qb_umword_t request(qb_umword_t code) { return 0xffffff00u | code; }

qb_msg_tag_t call(qb_cap_sel_t pager, unsigned words, qb_fpage_t window)
{
  qb_utcb_t *u = qb_utcb();
  u->buf_desc = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = window.raw;
  return qb_invoke(qb_msg_tag(QB_PROTO_KALVO, words, 0, 0), (pager & QB_CAP_MASK) | QB_OP_CALL);
}

bool ipc_failed(qb_msg_tag_t t) { return qb_msg_tag_has_error(t) && qb_utcb_error_code(qb_utcb()) != 0; }

qb_fpage_t window_of(qb_addr_t addr, unsigned order)
{
  if (order >= 32)
    return qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX);
  return qb_fpage_mem(addr & ~((qb_umword_t(1) << order) - 1) & ~0xfffu, order, QB_FPAGE_RWX);
}
}

int qb_kalvo_map_mem(qb_cap_sel_t pager, qb_addr_t phys, qb_addr_t virt, qb_umword_t size,
                     qb_umword_t code)
{
  unsigned order;
  if (!((phys | virt | size) & 0x1fffff))
    order = 21;
  else if (!((phys | virt | size) & 0xfff))
    order = 12;
  else
    return -1;
  qb_umword_t const piece = qb_umword_t(1) << order;
  while (size)
    {
      qb_msg_tag_t t;
      for (;;)
        {
          qb_utcb_t *u = qb_utcb();
          u->mr[0] = request(code);
          u->mr[1] = qb_fpage_mem(phys, order, QB_FPAGE_RWX).raw;
          t = call(pager, 2, qb_fpage_mem(virt, order, QB_FPAGE_RWX));
          if (!qb_msg_tag_has_error(t))
            break;
          unsigned const e = qb_utcb_error_code(u);
          if (e == QB_IPC_SECANCELED || e == QB_IPC_SEABORTED)
            continue;
          if (e != 0)
            return -2;
          break;
        }
      if (qb_msg_tag_items(t) == 0)
        return -3;
      phys += piece;
      virt += piece;
      size -= piece;
    }
  return 0;
}

int qb_kalvo_map_iomem(qb_cap_sel_t pager, qb_addr_t phys, qb_addr_t virt, qb_umword_t size, int cached)
{
  return qb_kalvo_map_mem(pager, phys, virt, size, cached ? QB_KALVO_MAP_IOMEM_CACHED : QB_KALVO_MAP_IOMEM);
}

int qb_kalvo_map_any_page(qb_cap_sel_t pager, qb_addr_t window_addr, unsigned window_order,
                          qb_addr_t *addr, unsigned order)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = request(QB_KALVO_MAP_ANY_PAGE);
  u->mr[1] = qb_fpage_mem(0, order, 0).raw;
  qb_msg_tag_t t = call(pager, 2, window_of(window_addr, window_order));
  if (ipc_failed(t))
    return -2;
  if (qb_msg_tag_items(t) != 1)
    return -3;
  *addr = u->mr[0] & QB_MAP_ITEM_SEND_BASE_MASK;
  return 0;
}

void *qb_kalvo_map_kip(qb_cap_sel_t pager, qb_addr_t window_addr, unsigned window_order)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = request(QB_KALVO_MAP_KIP);
  qb_fpage_t w = window_of(window_addr, window_order);
  w.raw = (w.raw & ~QB_FPAGE_RIGHTS_MASK) | QB_FPAGE_RX;
  qb_msg_tag_t t = call(pager, 1, w);
  if (ipc_failed(t) || qb_msg_tag_items(t) != 1)
    return nullptr;
  qb_umword_t const base = u->mr[0] & QB_MAP_ITEM_SEND_BASE_MASK;
  if (window_order >= 32)
    return reinterpret_cast<void *>(uintptr_t(base));
  qb_umword_t const mask = (qb_umword_t(1) << window_order) - 1;
  qb_umword_t const wbase = window_addr & ~mask & ~0xfffu;
  return reinterpret_cast<void *>(uintptr_t(wbase + ((base & mask) & ~0xfffu)));
}

void qb_kalvo_map_ram(qb_cap_sel_t pager, qb_addr_t addr, unsigned order)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = request(QB_KALVO_MAP_RAM);
  u->mr[1] = qb_fpage_mem(addr, order, QB_FPAGE_RWX).raw;
  call(pager, 2, qb_fpage_mem(addr, order, QB_FPAGE_RWX));
}

long qb_kalvo_new_gate(qb_cap_sel_t pager, qb_cap_sel_t slot)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(QB_PROTO_KALVO);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), (pager & QB_CAP_MASK) | QB_OP_CALL);
  if (qb_msg_tag_has_error(t))
    return -2000 - long(qb_utcb_error_code(u));
  return qb_msg_tag_label(t);
}
