// What the compiler expects of a C library, for a program that has none: memory
// functions, static constructors and their destructors, and the stubs of a runtime
// without a heap.
#include <stddef.h>
#include <stdint.h>
#include "log_backend.h"
#include "sys/sys.h"

extern "C" {

void *memcpy(void *dst, void const *src, size_t n)
{
  auto *d = static_cast<unsigned char *>(dst);
  auto const *s = static_cast<unsigned char const *>(src);
  while (n--)
    *d++ = *s++;
  return dst;
}

void *memmove(void *dst, void const *src, size_t n)
{
  auto *d = static_cast<unsigned char *>(dst);
  auto const *s = static_cast<unsigned char const *>(src);
  if (d <= s || d >= s + n)
    return memcpy(dst, src, n);
  while (n--)
    d[n] = s[n];
  return dst;
}

void *memset(void *dst, int c, size_t n)
{
  auto *d = static_cast<unsigned char *>(dst);
  while (n--)
    *d++ = static_cast<unsigned char>(c);
  return dst;
}

int memcmp(void const *a, void const *b, size_t n)
{
  auto const *x = static_cast<unsigned char const *>(a);
  auto const *y = static_cast<unsigned char const *>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y)
      return *x < *y ? -1 : 1;
  return 0;
}

// The root pager never ends: destructors are registered and never run.
void *__dso_handle = nullptr;
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }
int __aeabi_atexit(void *, void (*)(void *), void *) { return 0; }

void __cxa_pure_virtual() { qb_enter_kdebug_text("KALVO: pure virtual function called\n"); }

typedef void (*Init_fn)();
extern Init_fn __preinit_array_start[], __preinit_array_end[];
extern Init_fn __init_array_start[], __init_array_end[];

void kalvo_main(uint32_t kip);

// Called by the entry code with the kernel info page's address.
void kalvo_start(uint32_t kip)
{
  for (Init_fn *f = __preinit_array_start; f < __preinit_array_end; ++f)
    (*f)();
  for (Init_fn *f = __init_array_start; f < __init_array_end; ++f)
    (*f)();
  kalvo_main(kip);
}

} // extern "C"

// There is no heap: a deleting destructor only says so.
void operator delete(void *p, size_t size)
{
  Kalvo::err() << "cxa pure delete operator called for object @" << Qb::hex
               << reinterpret_cast<uintptr_t>(p) << Qb::dec << " size " << size << "\n";
}

void operator delete(void *p) { operator delete(p, 0); }
