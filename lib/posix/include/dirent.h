#pragma once
// Directory listings: getdents64 fills a buffer with records of this layout, each
// beginning at a multiple of 4 bytes.
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8

struct dirent64
{
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[256];
} __attribute__((packed, aligned(4)));

// The records of the entries from the directory's listing position on that fit in
// size bytes: the bytes written, 0 at the end (the next call starts again), or -1.
ssize_t getdents64(int fd, void *buf, size_t size);

#ifdef __cplusplus
}
#endif
