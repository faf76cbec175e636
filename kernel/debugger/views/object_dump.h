#pragma once
// The binary object dump that programs ask the debugger object for: 64-byte
// little-endian records, one per kernel object followed by one per capability that
// names it, written into the caller's kernel-user memory after skipping a number of
// records. Apart from the kernel, so that the layout and the bounds run on the host.
#include "platform/types.h"

class String_buffer;

namespace Object_dump {

enum : Mword { Record_size = 64, Buffer_align = 8, No_owner = ~Mword(0) };

enum Kind : unsigned
{
  Kind_thread = 1, Kind_task = 2, Kind_gate = 4, Kind_irq_sender = 5, Kind_semaphore = 6,
  Kind_factory = 7, Kind_debugger = 8, Kind_scheduler = 9, Kind_log = 10, Kind_icu = 11,
};

// Whether a buffer at user address addr of size bytes may be written inside an area
// [area, area + area_size): aligned for the 64-bit fields, inside the area, and no
// wrap-around of addr + size.
bool buffer_ok(Address area, Mword area_size, Address addr, Mword size);

// Bytes 0-23 of an object record: kind (bits 0-4) and debug id (bits 5-36) in the
// first 64-bit field, the address, the sign-extended reference count.
void object_record(uint8_t *r, unsigned kind, Mword id, Address obj, Smword refs);
// A 64-bit kind-specific value at byte offset (24 .. 56).
void put_value(uint8_t *r, unsigned offset, Unsigned64 v);

// A thread record's values: four flag bytes at 24, the home CPU at 28, the
// current CPU at 32, the reference count at 40.
struct Thread_values
{
  bool kernel_thread, current, queued, kernel_task;
  uint32_t home_cpu, cpu;
  Smword refs;
};
void thread_values(uint8_t *r, Thread_values const &v);

struct Mapping
{
  Mword owner_id;       // No_owner: the page has no known owner
  Address entry;
  char const *owner_name;   // 16 bytes, or null: the bytes stay as they were
  Mword slot;
  uint16_t rights, flags;
  Address obj;
};
void mapping_record(uint8_t *r, Mapping const &m);

// The text of a mapping: entry, slot, owner (with its name in brackets when it has
// one), rights, flag byte and object.
void mapping_line(String_buffer &b, Mapping const &m);

// Hands out the record slots of a buffer after `skip` records, and counts them all.
class Writer
{
public:
  Writer(uint8_t *buf, Mword capacity, Mword skip) : _buf(buf), _cap(capacity), _skip(skip) {}
  // The slot for the next record, or null when it is skipped or the buffer is full.
  uint8_t *next();
  Mword written() const { return _written; }
  Mword total() const { return _total; }
  // Records counted after the skipped ones.
  Mword after_skip() const { return _total - _seen; }

private:
  uint8_t *_buf;
  Mword _cap, _skip, _seen = 0, _written = 0, _total = 0;
};

} // namespace Object_dump
