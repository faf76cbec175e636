// The memory calls of the C library, and the growth of its heap, over the memory
// half of the virtual file system.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>
#include "errno_numbers.h"
#include "ipc/clients.h"
#include "sys/env.h"
#include "vfs/vfs.h"

extern "C" char __qb_heap_start[], __qb_heap_end[];

using Tavo::Vfs::vfs;

namespace {

// The heap: the part the linker reserved behind the data, then one area reserved
// directly behind it in the region map, into which anonymous memory is attached as
// the break passes its end. Contiguous, as the C library's allocator wants it.
// Without a region map (the root task), or where nothing can be reserved there (the
// in-task runtime's window), the linker's part is all.
char *heap_break = __qb_heap_start;
char *heap_mapped = __qb_heap_end;
char *heap_area_end;
bool heap_area_tried;

enum : size_t { Heap_area_max = 256u << 20, Heap_area_min = 1u << 20, Page = 4096 };

void reserve_heap_area()
{
  heap_area_tried = true;
  Tavo::Env const *e = Tavo::env();
  if (!e || qb_cap_is_invalid(e->rm))
    return;
  for (size_t size = Heap_area_max; size >= Heap_area_min; size /= 2)
    {
      qb_addr_t at = qb_addr_t(reinterpret_cast<uintptr_t>(heap_mapped));
      if (Tavo::Rm::reserve_area(e->rm, &at, qb_umword_t(size), 0, 12) >= 0)
        {
          heap_area_end = heap_mapped + size;
          return;
        }
    }
}

// Makes the heap reach at least to end.
bool heap_reach(char *end)
{
  if (end <= heap_mapped)
    return true;
  if (!heap_area_tried)
    reserve_heap_area();
  if (!heap_area_end || end > heap_area_end)
    return false;
  size_t const n = (size_t(end - heap_mapped) + Page - 1) & ~size_t(Page - 1);
  void *start = nullptr;
  if (vfs().mmap2(heap_mapped, n, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0, &start) < 0)
    return false;
  heap_mapped += n;
  return true;
}

void *fail(int wire_err)
{
  errno = Posix::errno_from_wire(-wire_err);
  return MAP_FAILED;
}

} // namespace

extern "C" {

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
  if (offset & 4095)
    return fail(-22);
  void *start = nullptr;
  int const r = vfs().mmap2(addr, length, prot, flags, fd, long(offset / 4096), &start);
  return r < 0 ? fail(r) : start;
}

int munmap(void *addr, size_t length)
{
  int const r = vfs().munmap(addr, length);
  if (r < 0)
    {
      errno = Posix::errno_from_wire(-r);
      return -1;
    }
  return 0;
}

void *mremap(void *old_addr, size_t old_length, size_t new_length, int flags, ...)
{
  void *new_addr = nullptr;
  if (flags & MREMAP_FIXED)
    {
      va_list ap;
      va_start(ap, flags);
      new_addr = va_arg(ap, void *);
      va_end(ap);
    }
  void *result = nullptr;
  int const r = vfs().mremap(old_addr, old_length, new_length, flags, new_addr, &result);
  return r < 0 ? fail(r) : result;
}

void *sbrk(ptrdiff_t incr)
{
  char *const old = heap_break;
  if (incr < __qb_heap_start - old || (incr > 0 && (size_t(incr) > ~uintptr_t(old) || !heap_reach(old + incr))))
    {
      errno = ENOMEM;
      return reinterpret_cast<void *>(-1);
    }
  heap_break = old + incr;
  return old;
}

} // extern "C"
