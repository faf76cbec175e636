// What the root task needs of its program on the board: output through the C
// library's streams, the end of the root task, global new and delete on its own heap.
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "log_buffer.h"
#include "sys/sys.h"

namespace Vum {

void terminate(int code)
{
  log_buffer_flush();
  fflush(stdout);
  fprintf(stderr, "VUM: is terminating with %d, very bad......\n", code);
  fflush(stderr);
  qb_sleep_forever();
}

void assert_fail(char const *expr, char const *file, unsigned line, char const *func)
{
  fflush(stdout);
  fprintf(stderr, "%s:%u: %s: Assertion \"%s\" failed.\n", file, line, func, expr);
  terminate(127);
}

} // namespace Vum

// The C library's exit and its heap, by the linker's --wrap: the exit is reported,
// and the heap comes from the page allocator.
extern "C" {
void __real__exit(int code);

void __wrap__exit(int code)
{
  Vum::log_buffer_flush();
  fflush(stdout);
  fprintf(stderr, "VUM: is terminating with %d, very bad......\n", code);
  fflush(stderr);
  qb_sleep_forever();
}

void *__wrap_sbrk(ptrdiff_t incr) { return Vum::morecore(long(incr)); }
}

void *operator new(size_t size)
{
  void *p = Vum::vum_alloc().alloc(size, 8);
  if (!p)
    throw Vum::Out_of_memory();
  return p;
}

void *operator new[](size_t size) { return operator new(size); }

void operator delete(void *p) noexcept
{
  if (p)
    Vum::Malloc_page::of(p)->owner->free(p);
}

void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
