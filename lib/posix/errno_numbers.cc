#include "errno_numbers.h"

#include <errno.h>

namespace Posix {

namespace {

struct Pair {
  int wire, libc;
};

constexpr Pair table[] = {
    {1, EPERM},   {2, ENOENT},   {3, ESRCH},   {4, EINTR},   {5, EIO},      {9, EBADF},
    {11, EAGAIN}, {12, ENOMEM},  {13, EACCES}, {14, EFAULT}, {16, EBUSY},   {17, EEXIST},
    {19, ENODEV}, {20, ENOTDIR}, {21, EISDIR}, {22, EINVAL}, {24, EMFILE},  {28, ENOSPC},
    {34, ERANGE}, {35, EDEADLK}, {36, ENAMETOOLONG}, {38, ENOSYS}, {39, ENOTEMPTY},
    {25, ENOTTY}, {29, ESPIPE},  {30, EROFS},  {37, ENOLCK}, {71, EPROTO}, {88, ENOTSOCK},
    {92, ENOPROTOOPT}, {99, EADDRNOTAVAIL}, {110, ETIMEDOUT},
};

}  // namespace

int errno_from_wire(int wire) {
  for (const Pair &p : table)
    if (p.wire == wire)
      return p.libc;
  return wire;
}

}  // namespace Posix
