// The kernel's string and memory functions. The memory functions move whole words
// where both sides allow it: the kernel copies messages and clears pages with them.
#include "platform/libc/kstring.h"
#include "platform/types.h"

// At -O2 the compiler turns byte loops into calls to memcpy and memset, which here
// would be calls of these functions to themselves.
#define KSTRING_NO_SELF_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

namespace {

typedef Mword __attribute__((may_alias)) Alias_word;
enum : uintptr_t { Word_mask = sizeof(Mword) - 1 };

bool word_aligned(uintptr_t a) { return (a & Word_mask) == 0; }

KSTRING_NO_SELF_CALLS
void copy_forward(unsigned char *d, unsigned char const *s, size_t n)
{
  // Words only pay when both ends reach alignment together.
  if (((reinterpret_cast<uintptr_t>(d) ^ reinterpret_cast<uintptr_t>(s)) & Word_mask) == 0)
    {
      for (; n && !word_aligned(reinterpret_cast<uintptr_t>(d)); --n)
        *d++ = *s++;
      for (; n >= sizeof(Mword); n -= sizeof(Mword))
        {
          *reinterpret_cast<Alias_word *>(d) = *reinterpret_cast<Alias_word const *>(s);
          d += sizeof(Mword);
          s += sizeof(Mword);
        }
    }
  for (; n; --n)
    *d++ = *s++;
}

// Copies from the end, for a destination above an overlapping source.
KSTRING_NO_SELF_CALLS
void copy_backward(unsigned char *d, unsigned char const *s, size_t n)
{
  d += n;
  s += n;
  if (((reinterpret_cast<uintptr_t>(d) ^ reinterpret_cast<uintptr_t>(s)) & Word_mask) == 0)
    {
      for (; n && !word_aligned(reinterpret_cast<uintptr_t>(d)); --n)
        *--d = *--s;
      for (; n >= sizeof(Mword); n -= sizeof(Mword))
        {
          d -= sizeof(Mword);
          s -= sizeof(Mword);
          *reinterpret_cast<Alias_word *>(d) = *reinterpret_cast<Alias_word const *>(s);
        }
    }
  for (; n; --n)
    *--d = *--s;
}

} // namespace

extern "C" {

KSTRING_NO_SELF_CALLS
void *memcpy(void *__restrict dst, void const *__restrict src, size_t n)
{
  copy_forward(static_cast<unsigned char *>(dst), static_cast<unsigned char const *>(src), n);
  return dst;
}

KSTRING_NO_SELF_CALLS
void *memmove(void *dst, void const *src, size_t n)
{
  auto *d = static_cast<unsigned char *>(dst);
  auto const *s = static_cast<unsigned char const *>(src);
  // Compared as integers: the ranges may be unrelated objects.
  uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
  if (da - sa >= n)          // destination below the source, or no overlap
    copy_forward(d, s, n);
  else
    copy_backward(d, s, n);
  return dst;
}

KSTRING_NO_SELF_CALLS
void *memset(void *dst, int c, size_t n)
{
  auto *d = static_cast<unsigned char *>(dst);
  unsigned char byte = static_cast<unsigned char>(c);
  for (; n && !word_aligned(reinterpret_cast<uintptr_t>(d)); --n)
    *d++ = byte;
  Mword word = byte * 0x01010101u;
  for (; n >= sizeof(Mword); n -= sizeof(Mword))
    {
      *reinterpret_cast<Alias_word *>(d) = word;
      d += sizeof(Mword);
    }
  for (; n; --n)
    *d++ = byte;
  return dst;
}

KSTRING_NO_SELF_CALLS
int memcmp(void const *a, void const *b, size_t n)
{
  auto const *x = static_cast<unsigned char const *>(a);
  auto const *y = static_cast<unsigned char const *>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y)
      return *x < *y ? -1 : 1;
  return 0;
}

KSTRING_NO_SELF_CALLS
size_t strlen(char const *s)
{
  char const *p = s;
  while (*p)
    ++p;
  return p - s;
}

KSTRING_NO_SELF_CALLS
size_t strnlen(char const *s, size_t max)
{
  size_t n = 0;
  while (n < max && s[n])
    ++n;
  return n;
}

// Characters compare as unsigned char, as C says.
KSTRING_NO_SELF_CALLS
int strcmp(char const *a, char const *b)
{
  for (;; ++a, ++b)
    {
      unsigned char x = *a, y = *b;
      if (x != y)
        return x < y ? -1 : 1;
      if (!x)
        return 0;
    }
}

KSTRING_NO_SELF_CALLS
int strncmp(char const *a, char const *b, size_t n)
{
  for (; n; --n, ++a, ++b)
    {
      unsigned char x = *a, y = *b;
      if (x != y)
        return x < y ? -1 : 1;
      if (!x)
        return 0;
    }
  return 0;
}

// Finds the terminator too when c is 0.
KSTRING_NO_SELF_CALLS
char *strchr(char const *s, int c)
{
  char ch = static_cast<char>(c);
  for (;; ++s)
    {
      if (*s == ch)
        return const_cast<char *>(s);
      if (!*s)
        return nullptr;
    }
}

KSTRING_NO_SELF_CALLS
char *strcpy(char *__restrict dst, char const *__restrict src)
{
  char *d = dst;
  while ((*d++ = *src++))
    ;
  return dst;
}

// C's strncpy: at most n characters, the rest of the n filled with NULs; no
// terminator when src is n characters or longer.
KSTRING_NO_SELF_CALLS
char *strncpy(char *__restrict dst, char const *__restrict src, size_t n)
{
  size_t i = 0;
  for (; i < n && src[i]; ++i)
    dst[i] = src[i];
  for (; i < n; ++i)
    dst[i] = '\0';
  return dst;
}

} // extern "C"
