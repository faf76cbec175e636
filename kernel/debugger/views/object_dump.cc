#include "debugger/views/object_dump.h"
#include "debugger/string_buffer.h"

namespace Object_dump {

namespace {

void put(uint8_t *r, unsigned offset, Unsigned64 v, unsigned bytes)
{
  for (unsigned i = 0; i < bytes; ++i)
    r[offset + i] = uint8_t(v >> (8 * i));
}

}

bool buffer_ok(Address area, Mword area_size, Address addr, Mword size)
{
  if (addr % Buffer_align)
    return false;
  return addr >= area && size <= area_size && addr - area <= area_size - size;
}

void object_record(uint8_t *r, unsigned kind, Mword id, Address obj, Smword refs)
{
  put(r, 0, (Unsigned64(kind) & 0x1f) | (Unsigned64(id) << 5), 8);
  put(r, 8, obj, 8);
  put(r, 16, Unsigned64(Signed64(refs)), 8);
}

void put_value(uint8_t *r, unsigned offset, Unsigned64 v) { put(r, offset, v, 8); }

void thread_values(uint8_t *r, Thread_values const &v)
{
  r[24] = v.kernel_thread;
  r[25] = v.current;
  r[26] = v.queued;
  r[27] = v.kernel_task;
  put(r, 28, v.home_cpu, 4);
  put(r, 32, v.cpu, 4);
  put(r, 40, Unsigned64(Signed64(v.refs)), 8);
}

void mapping_record(uint8_t *r, Mapping const &m)
{
  put(r, 0, Unsigned64(m.owner_id == No_owner ? 0xffffffffu : m.owner_id) << 5, 8);
  put(r, 24, m.entry, 8);
  if (m.owner_name)
    for (unsigned i = 0; i < 16; ++i)
      r[32 + i] = uint8_t(m.owner_name[i]);
  put(r, 48, m.slot, 4);
  put(r, 52, m.rights, 2);
  put(r, 54, m.flags, 2);
  put(r, 56, m.obj, 8);
}

void mapping_line(String_buffer &b, Mapping const &m)
{
  typedef unsigned long ul;
  enum : unsigned { Name_size = 16 };
  char name[Name_size + 3] = "";
  if (m.owner_name && m.owner_name[0])
    {
      String_buffer n(name, sizeof(name));
      n.printf("(%.*s)", int(Name_size), m.owner_name);
    }
  b.printf("%08lx[C:%lx]: space=D:%lx%.*s rights=%x flags=%lx obj=%p", ul(m.entry), ul(m.slot),
           ul(m.owner_id), int(sizeof(name)), name, unsigned(m.rights), ul(m.flags),
           reinterpret_cast<void *>(m.obj));
}

uint8_t *Writer::next()
{
  ++_total;
  if (_seen < _skip)
    {
      ++_seen;
      return nullptr;
    }
  if (_written == _cap)
    return nullptr;
  return _buf + Record_size * _written++;
}

} // namespace Object_dump
