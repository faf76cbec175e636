#pragma once
// Moving access between tasks: map (copy with the same or fewer rights, recorded
// as derived), grant (move) and unmap (revoke from everything derived, and with
// the mask's bit 31 from the region itself). Memory goes through the page tables
// and the mapping database, capabilities through the capability tables and their
// objects' capability lists.
#include "platform/types.h"
#include "qb/fpage.h"

class Kobject;
class Space;

// The result of a map: the IPC error code in bits 0-7 (0, or 0x10 "map failed"
// when memory or quota ran out) and bit 8 when nothing at all was mapped.
struct Map_result
{
  enum : Mword { Map_failed = 0x10, Nothing_mapped = 0x100 };
  Mword raw = 0;

  Mword error() const { return raw & 0xff; }
  bool nothing_mapped() const { return raw & Nothing_mapped; }
};

// Unmap mask bits.
enum : Mword
{
  Unmap_self = 0x80000000,          // the region's own mappings go too
  Unmap_delete_obj = 0x40000000,    // with Unmap_self: a capability with D deletes its object
};

// Every capability operation collects the objects that lost their last capability
// through the tail of a reap list (Kobject_reap_list::tail); the caller deletes
// them after dropping its locks.
typedef Kobject **Reap_tail;

// send_base: the control word of a map item (bit 1 grant, bits 4-7 attributes,
// bits 12-31 the send base inside the larger window).
Map_result fpage_map(Space *from, qb_fpage_t fp_from, Space *to, qb_fpage_t window,
                     Mword send_base, Reap_tail &reap);
Mword fpage_unmap(Space *space, qb_fpage_t fp, Mword mask, Reap_tail &reap);

Map_result mem_map(Space *from, qb_fpage_t fp_from, Space *to, qb_fpage_t window, Mword send_base);
Mword mem_unmap(Space *space, qb_fpage_t fp, Mword mask);

// Copies (grant: moves) count capabilities from index snd in from to index rcv
// in to; attribs are the rights to keep (R always included), bit 4 set: the new
// capabilities are counted.
Map_result obj_map(Space *from, Mword snd, Mword count, Space *to, Mword rcv, Reap_tail &reap,
                   bool grant = false, Mword attribs = 0xff);
Mword obj_unmap(Space *space, qb_fpage_t fp, Mword mask, Reap_tail &reap);
