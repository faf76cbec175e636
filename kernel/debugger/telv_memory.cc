#include "debugger/telv_memory.h"
#include "platform/libc/kformat.h"

Telv_memory_hooks Telv::memory_hooks;

namespace {

enum : Address { Page_size = 0x1000 };

// The kernel address at which the byte at a is reached now, 0 when it is not mapped.
Address reach(Telv_address a, bool reading)
{
  Telv_memory_hooks const &h = Telv::memory_hooks;
  Unsigned64 phys = a.space == Telv_address::Physical ? Unsigned64(a.addr)
                    : h.translate ? h.translate(a.space, a.addr) : Telv_memory_hooks::No_phys;
  if (phys == Telv_memory_hooks::No_phys)
    return 0;
  if (reading && h.read_guarded && h.read_guarded(phys))
    return 0;
  if (Address d = h.direct ? h.direct(phys) : 0)
    return d;
  if (!h.map_window)
    return 0;
  Unsigned64 frame = phys & ~Unsigned64(Telv::Window_size - 1);
  Address w = h.map_window(frame, !(h.is_ram && h.is_ram(phys)));
  return w ? w + Address(phys - frame) : 0;
}

template<typename Copy>
int each_page(Telv_address a, size_t len, bool reading, Copy copy)
{
  size_t done = 0;
  while (done < len)
    {
      Telv_address at{ a.addr + Address(done), a.space };
      size_t chunk = Page_size - (at.addr & (Page_size - 1));
      if (chunk > len - done)
        chunk = len - done;
      Address k = reach(at, reading);
      if (!k)
        return -1;
      copy(k, done, chunk);
      done += chunk;
    }
  return 0;
}

} // namespace

int Telv::peek_task(Telv_address a, void *buf, size_t len)
{
  char *out = static_cast<char *>(buf);
  return each_page(a, len, true, [out](Address k, size_t off, size_t n) {
    __builtin_memcpy(out + off, reinterpret_cast<void const *>(k), n);
  });
}

int Telv::poke_task(Telv_address a, void const *buf, size_t len)
{
  char const *in = static_cast<char const *>(buf);
  return each_page(a, len, false, [in](Address k, size_t off, size_t n) {
    __builtin_memcpy(reinterpret_cast<void *>(k), in + off, n);
    if (memory_hooks.sync_code)
      memory_hooks.sync_code(k, n);
  });
}

void Telv::space_name(Mword space, Address, char *buf, size_t size)
{
  Mword id;
  if (space == Telv_address::Kernel)
    ksnprintf(buf, size, "kernel");
  else if (space == Telv_address::Physical)
    ksnprintf(buf, size, "physical");
  else if (memory_hooks.task_id && memory_hooks.task_id(space, &id))
    ksnprintf(buf, size, "task D:%lx", id);
  else
    ksnprintf(buf, size, "task %lx", space);
}
