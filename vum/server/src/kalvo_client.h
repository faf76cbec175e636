#pragma once
// The root task's requests to the root pager: map given RAM or device memory, any
// free page, the kernel info page, and a further gate to the root pager.
#include "qb/abi.h"

// The root task's capability to the root pager.
enum : qb_cap_sel_t { QB_ROOT_PAGER_CAP = 0x4000 };

enum : qb_umword_t
{
  QB_KALVO_MAP_RAM = 0x60,
  QB_KALVO_MAP_IOMEM = 0x70,
  QB_KALVO_MAP_IOMEM_CACHED = 0x80,
  QB_KALVO_MAP_ANY_PAGE = 0x90,
  QB_KALVO_MAP_KIP = 0xa0,
};

// [phys, phys + size) at virt in 2-MiB or 4-KiB pieces: 0, -1 misaligned, -2 IPC
// failure, -3 a reply without a mapping.
int qb_kalvo_map_mem(qb_cap_sel_t pager, qb_addr_t phys, qb_addr_t virt, qb_umword_t size,
                     qb_umword_t code);
int qb_kalvo_map_iomem(qb_cap_sel_t pager, qb_addr_t phys, qb_addr_t virt, qb_umword_t size,
                       int cached);
// Any free page of 2^order bytes into the window; its address in *addr.
int qb_kalvo_map_any_page(qb_cap_sel_t pager, qb_addr_t window_addr, unsigned window_order,
                          qb_addr_t *addr, unsigned order);
// The kernel info page into the window (order 63: the whole space); null on failure.
void *qb_kalvo_map_kip(qb_cap_sel_t pager, qb_addr_t window_addr, unsigned window_order);
// One request mapping [addr, addr + 2^order) of RAM one to one (the reply is not read).
void qb_kalvo_map_ram(qb_cap_sel_t pager, qb_addr_t addr, unsigned order);
// A further root-pager gate into slot; the reply label (or -2000 - IPC error code).
long qb_kalvo_new_gate(qb_cap_sel_t pager, qb_cap_sel_t slot);
