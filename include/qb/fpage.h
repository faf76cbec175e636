#pragma once
// Flexpages, map items and receive buffers: how a message names memory, I/O ports or
// capabilities to pass, and where the receiver accepts them.
#include "qb/defs.h"
#include "qb/types.h"

// A flexpage: bits 12-31 address (memory), port (I/O) or capability index (objects),
// aligned to the size; bits 6-11 order: log2 of the size in bytes for memory (12 or
// more to mean anything), in ports or capability slots otherwise; bits 4-5 kind;
// bits 0-3 rights.
typedef struct qb_fpage_t
{
  qb_umword_t raw;
} qb_fpage_t;

#define QB_FPAGE_ADDR_SHIFT 12
#define QB_FPAGE_ADDR_MASK 0xfffff000u
#define QB_FPAGE_ORDER_SHIFT 6
#define QB_FPAGE_ORDER_MASK 0xfc0u
#define QB_FPAGE_TYPE_MASK 0x30u
#define QB_FPAGE_RIGHTS_MASK 0xfu

#define QB_FPAGE_MEMORY 0x10u
#define QB_FPAGE_IO 0x20u
#define QB_FPAGE_OBJ 0x30u

// Memory rights.
#define QB_FPAGE_X 0x1u
#define QB_FPAGE_W 0x2u
#define QB_FPAGE_R 0x4u
#define QB_FPAGE_RX (QB_FPAGE_R | QB_FPAGE_X)
#define QB_FPAGE_RW (QB_FPAGE_R | QB_FPAGE_W)
#define QB_FPAGE_RWX (QB_FPAGE_R | QB_FPAGE_W | QB_FPAGE_X)
// Object flexpages carry the capability rights W, S, R, D (QB_CAP_RIGHT_*).

// Order 63 with kind 0: the whole space; as a receive window it accepts either kind.
#define QB_FPAGE_WHOLE_SPACE 0xfc0u

QB_INLINE qb_fpage_t qb_fpage_from_raw(qb_umword_t raw)
{
  qb_fpage_t f = { raw };
  return f;
}

QB_INLINE qb_fpage_t qb_fpage_mem(qb_addr_t addr, unsigned order, unsigned rights)
{
  return qb_fpage_from_raw((addr & QB_FPAGE_ADDR_MASK) | ((order << QB_FPAGE_ORDER_SHIFT) & QB_FPAGE_ORDER_MASK)
                           | QB_FPAGE_MEMORY | (rights & QB_FPAGE_RIGHTS_MASK));
}

QB_INLINE qb_fpage_t qb_fpage_io(qb_umword_t port, unsigned order)
{
  return qb_fpage_from_raw((port << QB_FPAGE_ADDR_SHIFT) | ((order << QB_FPAGE_ORDER_SHIFT) & QB_FPAGE_ORDER_MASK)
                           | QB_FPAGE_IO);
}

// The capability flexpage of a selector; its operation bits are not taken along.
QB_INLINE qb_fpage_t qb_fpage_obj(qb_cap_sel_t sel, unsigned order, unsigned rights)
{
  return qb_fpage_from_raw((sel & QB_FPAGE_ADDR_MASK) | ((order << QB_FPAGE_ORDER_SHIFT) & QB_FPAGE_ORDER_MASK)
                           | QB_FPAGE_OBJ | (rights & QB_FPAGE_RIGHTS_MASK));
}

QB_INLINE qb_umword_t qb_fpage_addr(qb_fpage_t f) { return f.raw & QB_FPAGE_ADDR_MASK; }
QB_INLINE qb_umword_t qb_fpage_index(qb_fpage_t f) { return f.raw >> QB_FPAGE_ADDR_SHIFT; }
QB_INLINE unsigned qb_fpage_order(qb_fpage_t f) { return (f.raw & QB_FPAGE_ORDER_MASK) >> QB_FPAGE_ORDER_SHIFT; }
QB_INLINE unsigned qb_fpage_type(qb_fpage_t f) { return f.raw & QB_FPAGE_TYPE_MASK; }
QB_INLINE unsigned qb_fpage_rights(qb_fpage_t f) { return f.raw & QB_FPAGE_RIGHTS_MASK; }

// A map item: two message words right after the untyped words. The control word holds
// the send base (bits 12-31: where in the receive window the flexpage lands) and flags;
// a control word of 0 is a void item.
typedef struct qb_map_item
{
  qb_umword_t ctl;
  qb_fpage_t fpage;
} qb_map_item;

QB_STATIC_ASSERT(sizeof(qb_map_item) == 8, "a map item is two words");

#define QB_MAP_ITEM_MAP 0x8u          // required in every map item
#define QB_MAP_ITEM_GRANT 0x2u        // move the sender's mapping instead of copying it
#define QB_MAP_ITEM_COMPOUND 0x1u     // the next item uses the same receive buffer
#define QB_MAP_ITEM_SEND_BASE_MASK 0xfffff000u
// For capabilities, send-base bits 4-7 become flags of the new slot (rights 0x10-0x80),
// with bit 4 inverted: the new capability is counted unless bit 4 is set.
#define QB_MAP_ITEM_CAP_FLAGS_MASK 0xf0u
#define QB_MAP_ITEM_CAP_UNCOUNTED 0x10u

QB_INLINE qb_umword_t qb_map_item_ctl(qb_umword_t send_base, qb_umword_t flags)
{ return (send_base & QB_MAP_ITEM_SEND_BASE_MASK) | QB_MAP_ITEM_MAP | flags; }

QB_INLINE qb_map_item qb_map_item_make(qb_umword_t send_base, qb_umword_t flags, qb_fpage_t fpage)
{
  qb_map_item m = { qb_map_item_ctl(send_base, flags), fpage };
  return m;
}

// What the receiver finds in word 0 of a received item: the sender's control word
// with bits 4-11 = kind and order of the flexpage as sent, and
#define QB_RCV_ITEM_NOTHING_MAPPED 0x2u    // the map operation mapped nothing
#define QB_RCV_ITEM_LOCAL_ID 0x4u          // word 1 = a local id (a gate label | rights)
#define QB_RCV_ITEM_OWN_SEL 0x6u           // word 1 = the receiver's own selector
// How a capability arrived: (word 0 & QB_RCV_ITEM_CAP_MASK) is one of
#define QB_RCV_ITEM_CAP_MASK 0x3eu
#define QB_RCV_ITEM_CAP_MAPPED 0x38u       // mapped into the receive slot
#define QB_RCV_ITEM_CAP_LOCAL_ID 0x3cu     // delivered as a gate label
#define QB_RCV_ITEM_CAP_OWN_SEL 0x3eu      // names an object of the receiver's own task

// Receive buffers (qb_rcv_buffer) in the buffer registers. A control word of 0 ends the
// buffers of a kind; 0x8 marks a usable buffer, followed by its window flexpage unless
// it is the single-capability form; bit 0 adds a word naming the task to map into.
#define QB_RCV_BUF_MAP 0x8u
#define QB_RCV_BUF_TASK_SEL 0x1u
#define QB_RCV_BUF_LOCAL_ID 0x4u           // accept local ids and own selectors
// Single capability: the control word itself names the receive slot (bits 12-31).
#define QB_RCV_BUF_SINGLE_CAP 0xau
#define QB_RCV_BUF_SINGLE_CAP_LOCAL_ID 0xeu

QB_INLINE qb_umword_t qb_rcv_buffer_cap(qb_cap_sel_t slot, qb_umword_t flags)
{ return (slot & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP | flags; }

