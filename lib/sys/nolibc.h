#pragma once
// The memory and string functions the compiler relies on, for the programs that run
// without a C library (the root pager, the test programs).
#include <stddef.h>

extern "C" {
void *memcpy(void *dst, void const *src, size_t n);
void *memmove(void *dst, void const *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(void const *a, void const *b, size_t n);
size_t strlen(char const *s);
}
