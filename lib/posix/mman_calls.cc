// The memory calls of the C library, and the growth of its heap, over the memory
// half of the virtual file system.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>
#include "errno_numbers.h"
#include "vfs/vfs.h"

using Tavo::Vfs::vfs;

namespace {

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

} // extern "C"
