// The C library functions the loader and the compiler's code need. The loader runs
// with the MMU off, where unaligned word accesses fault: words only when both sides
// are aligned.
#include <stddef.h>
#include <stdint.h>

namespace {
typedef uint32_t __attribute__((may_alias)) Word;
bool aligned(void const *a, void const *b)
{ return ((uintptr_t(a) | uintptr_t(b)) & 3) == 0; }
}

extern "C" {

void *memcpy(void *dst, void const *src, size_t n)
{
  auto *d = static_cast<uint8_t *>(dst);
  auto const *s = static_cast<uint8_t const *>(src);
  if (aligned(d, s))
    for (; n >= 4; n -= 4, d += 4, s += 4)
      *reinterpret_cast<Word *>(d) = *reinterpret_cast<Word const *>(s);
  while (n--)
    *d++ = *s++;
  return dst;
}

void *memmove(void *dst, void const *src, size_t n)
{
  auto *d = static_cast<uint8_t *>(dst);
  auto const *s = static_cast<uint8_t const *>(src);
  if (d <= s || d >= s + n)
    return memcpy(dst, src, n);
  while (n--)
    d[n] = s[n];
  return dst;
}

void *memset(void *dst, int c, size_t n)
{
  auto *d = static_cast<uint8_t *>(dst);
  uint8_t const b = uint8_t(c);
  if (aligned(d, d))
    for (Word w = b * 0x01010101u; n >= 4; n -= 4, d += 4)
      *reinterpret_cast<Word *>(d) = w;
  while (n--)
    *d++ = b;
  return dst;
}

int memcmp(void const *a, void const *b, size_t n)
{
  auto const *x = static_cast<uint8_t const *>(a);
  auto const *y = static_cast<uint8_t const *>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y)
      return *x < *y ? -1 : 1;
  return 0;
}

// Called only through a broken object; there is nobody to tell.
void __cxa_pure_virtual()
{
  for (;;)
    asm volatile ("wfi");
}

}
