#pragma once
// The kernel's string and memory functions, with the C names and semantics, so that
// the compiler's own calls to memcpy, memset, memmove and memcmp land here too. Only
// the freestanding kernel defines them; a hosted build (the host tests) takes the C
// library's.
#include <stddef.h>

#if defined(__STDC_HOSTED__) && __STDC_HOSTED__
#include <string.h>
#else
extern "C" {
void *memcpy(void *__restrict dst, void const *__restrict src, size_t n);
void *memmove(void *dst, void const *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(void const *a, void const *b, size_t n);
size_t strlen(char const *s);
size_t strnlen(char const *s, size_t max);
int strcmp(char const *a, char const *b);
int strncmp(char const *a, char const *b, size_t n);
char *strchr(char const *s, int c);
char *strcpy(char *__restrict dst, char const *__restrict src);
char *strncpy(char *__restrict dst, char const *__restrict src, size_t n);
}
#endif
