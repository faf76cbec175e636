// The file calls of the C library over the program's virtual file system: each one
// answers -1 with errno set from the negated wire error of the operation below.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>
#include <new>
#include "errno_numbers.h"
#include "sys/env.h"
#include "sys/sys.h"
#include "vfs/file_kinds.h"

namespace Tavo {
namespace Vfs {

namespace {

alignas(Vfs) char vfs_mem[sizeof(Vfs)];
alignas(Console_stream) char console_mem[sizeof(Console_stream)];
Vfs *the_vfs;
bool making;

// Second among the library's constructors, after the capability allocator.
[[gnu::constructor(102)]] void make_vfs() { vfs(); }

} // namespace

Vfs &vfs()
{
  if (!the_vfs && !__atomic_exchange_n(&making, true, __ATOMIC_ACQ_REL))
    {
      Env *e = Tavo::env();
      auto *con = new (console_mem) Console_stream(e ? e->log : QB_BASE_LOG_CAP);
      con->add_ref();           // lives in static storage: never freed
      the_vfs = new (vfs_mem) Vfs(e, con);
    }
  return *the_vfs;
}

// Before the object exists (while it is being built) the C library's heap serves.
void *allocate(size_t size) { return the_vfs ? the_vfs->allocate(size) : malloc(size); }
void release(void *p)
{
  if (the_vfs)
    the_vfs->release(p);
  else
    free(p);
}

} // namespace Vfs
} // namespace Tavo

using Tavo::Vfs::File;
using Tavo::Vfs::Io_piece;
using Tavo::Vfs::Ref;
using Tavo::Vfs::vfs;

namespace {

template<typename T>
T fail(long wire_err)
{
  errno = Posix::errno_from_wire(int(-wire_err));
  return T(-1);
}

template<typename T>
T result(long r)
{
  return r < 0 ? fail<T>(r) : T(r);
}

Ref<File> file_or_ebadf(int fd)
{
  Ref<File> f = vfs().file_of(fd);
  if (!f)
    errno = EBADF;
  return f;
}

int open_from(int dirfd, char const *path, int flags, unsigned mode)
{
  Ref<File> f;
  int const r = vfs().path_op(path, dirfd, flags, mode, &f);
  if (r < 0)
    return fail<int>(r);
  return result<int>(vfs().add_fd(f));
}

// The C library's fcntl commands as the wire numbers the object serves.
int wire_fcntl(int cmd)
{
  switch (cmd)
    {
    case F_DUPFD: return 0;
    case F_GETFD: return 1;
    case F_SETFD: return 2;
    case F_GETFL: return 3;
    case F_SETFL: return 4;
    case F_GETOWN: return 9;
    case F_SETOWN: return 8;
    case F_GETLK: return 5;
    case F_SETLK: return 6;
    case F_SETLKW: return 7;
    case F_DUPFD_CLOEXEC: return 1030;
    default: return -1;
    }
}

void fill_stat(Tavo::Vfs::Stat64 const &s, struct stat *st)
{
  *st = {};
  st->st_dev = dev_t(s.dev);
  st->st_ino = ino_t(s.ino);
  st->st_mode = mode_t(s.mode);
  st->st_nlink = nlink_t(s.nlink);
  st->st_uid = uid_t(s.uid);
  st->st_gid = gid_t(s.gid);
  st->st_rdev = dev_t(s.rdev);
  st->st_size = off_t(s.size);
  st->st_blksize = blksize_t(s.blksize);
  st->st_blocks = blkcnt_t(s.blocks);
  st->st_atime = time_t(s.atime);
  st->st_mtime = time_t(s.mtime);
  st->st_ctime = time_t(s.ctime);
}

template<typename Op>
int dir_call(char const *path, Op op)
{
  char const *rest;
  Ref<File> dir = vfs().dir_part(path, &rest);
  if (!dir)
    return fail<int>(-9);
  return result<int>(op(*dir, rest));
}

} // namespace

extern "C" {

// The mode is there only when a file may be created.
#define MODE_ARG(flags, mode)                      \
  unsigned mode = 0;                               \
  if ((flags) & O_CREAT)                           \
    {                                              \
      va_list ap;                                  \
      va_start(ap, flags);                         \
      mode = va_arg(ap, unsigned);                 \
      va_end(ap);                                  \
    }

int open(char const *path, int flags, ...)
{
  MODE_ARG(flags, mode);
  return open_from(Tavo::Vfs::At_fdcwd, path, flags, mode);
}

int openat(int dirfd, char const *path, int flags, ...)
{
  MODE_ARG(flags, mode);
  return open_from(dirfd, path, flags, mode);
}

int close(int fd) { return result<int>(vfs().close(fd)); }

ssize_t readv(int fd, struct iovec const *iov, int count)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  return result<ssize_t>(f->readv(reinterpret_cast<Io_piece const *>(iov), count));
}

ssize_t writev(int fd, struct iovec const *iov, int count)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  return result<ssize_t>(f->writev(reinterpret_cast<Io_piece const *>(iov), count));
}

ssize_t read(int fd, void *buf, size_t n)
{
  struct iovec const v{ buf, n };
  return readv(fd, &v, 1);
}

ssize_t write(int fd, void const *buf, size_t n)
{
  struct iovec const v{ const_cast<void *>(buf), n };
  return writev(fd, &v, 1);
}

_off64_t lseek64(int fd, _off64_t offset, int whence)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  int64_t const r = f->lseek(offset, whence);
  return r < 0 ? fail<_off64_t>(long(r)) : r;
}

off_t lseek(int fd, off_t offset, int whence)
{
  _off64_t const r = lseek64(fd, offset, whence);
  if (r > _off64_t(0x7fffffff))
    {
      errno = EOVERFLOW;
      return -1;
    }
  return off_t(r);
}

int ioctl(int fd, unsigned long request, ...)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  return result<int>(f->ioctl(request, arg));
}

int tcgetattr(int fd, struct termios *t) { return ioctl(fd, TCGETS, t); }

int tcsetattr(int fd, int when, struct termios const *t)
{
  if (when < TCSANOW || when > TCSAFLUSH)
    {
      errno = EINVAL;
      return -1;
    }
  return ioctl(fd, TCSETS + when, t);
}

int fcntl(int fd, int cmd, ...)
{
  va_list ap;
  va_start(ap, cmd);
  long const arg = va_arg(ap, long);
  va_end(ap);
  return result<int>(vfs().fcntl(fd, wire_fcntl(cmd), arg));
}

int dup(int fd) { return result<int>(vfs().dup(fd)); }
int dup2(int fd, int to) { return result<int>(vfs().dup2(fd, to)); }

int fstat(int fd, struct stat *st)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  Tavo::Vfs::Stat64 s;
  int const r = f->fstat(&s);
  if (r < 0)
    return fail<int>(r);
  fill_stat(s, st);
  return 0;
}

int stat(char const *path, struct stat *st)
{
  Ref<File> f;
  int r = vfs().path_op(path, Tavo::Vfs::At_fdcwd, 0, 0, &f);
  Tavo::Vfs::Stat64 s;
  if (r >= 0)
    r = f->fstat(&s);
  if (r < 0)
    return fail<int>(r);
  fill_stat(s, st);
  return 0;
}

int isatty(int fd)
{
  struct stat st;
  if (fstat(fd, &st) < 0)
    return 0;
  if (!S_ISCHR(st.st_mode))
    {
      errno = ENOTTY;
      return 0;
    }
  return 1;
}

ssize_t getdents64(int fd, void *buf, size_t size)
{
  Ref<File> f = file_or_ebadf(fd);
  if (!f)
    return -1;
  return result<ssize_t>(f->getdents(static_cast<char *>(buf), size));
}

int unlink(char const *path)
{
  return dir_call(path, [](File &d, char const *rest) { return d.unlink(rest); });
}

int rmdir(char const *path)
{
  return dir_call(path, [](File &d, char const *rest) { return d.rmdir(rest); });
}

int mkdir(char const *path, mode_t mode)
{
  return dir_call(path, [mode](File &d, char const *rest) { return d.mkdir(rest, mode); });
}

} // extern "C"
