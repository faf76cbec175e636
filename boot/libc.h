#pragma once
// The few C library functions the loader uses: our own on the board (libc_arm.cc),
// the C library's on the host.
#include <stddef.h>

#ifdef __arm__
extern "C" {
void *memcpy(void *dst, void const *src, size_t n);
void *memset(void *dst, int c, size_t n);
void *memmove(void *dst, void const *src, size_t n);
int memcmp(void const *a, void const *b, size_t n);
}
#else
#include <string.h>
#endif
