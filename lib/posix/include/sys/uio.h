#pragma once
// Scattered reads and writes.
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct iovec
{
  void *iov_base;
  size_t iov_len;
};

ssize_t readv(int fd, struct iovec const *iov, int count);
ssize_t writev(int fd, struct iovec const *iov, int count);

#ifdef __cplusplus
}
#endif
