#pragma once
// File objects of the virtual file system: five interfaces in one object (core, data,
// directory, control, socket), each operation with a default answer that the file
// kinds override. Results are 0 or more, or a negated error number of the wire.
#include <stddef.h>
#include <stdint.h>
#include "qb/types.h"
#include "vfs/ref.h"

namespace Tavo {
namespace Vfs {

// The 64-bit stat record (104 bytes) that fstat fills.
struct alignas(8) Stat64
{
  alignas(8) uint64_t dev;
  uint32_t pad0;
  uint32_t ino32;
  uint32_t mode;
  uint32_t nlink;
  uint32_t uid;
  uint32_t gid;
  alignas(8) uint64_t rdev;
  uint32_t pad1;
  alignas(8) int64_t size;
  uint32_t blksize;
  alignas(8) uint64_t blocks;
  uint32_t atime, atime_ns, mtime, mtime_ns, ctime, ctime_ns;
  alignas(8) uint64_t ino;
};
static_assert(sizeof(Stat64) == 104);

// One piece of a scattered read or write, laid out like the C library's iovec.
struct Io_piece
{
  void *base;
  size_t len;
};

// The 64-bit directory record that getdents writes: a record starts at a multiple
// of 4 bytes and its name ends with a NUL.
struct Dirent64
{
  uint64_t ino;
  int64_t off;
  uint16_t reclen;
  uint8_t type;
  char name[1];
};
enum : unsigned { Dirent_name_at = 19 };
enum : unsigned char { Dt_unknown = 0, Dt_dir = 4, Dt_reg = 8 };

class Mount_node;
class File;

// Memory of file objects and mount nodes: the virtual file system's allocate and
// release (the C library's malloc and free unless a program says otherwise).
void *allocate(size_t size);
void release(void *p);

struct Vfs_memory
{
  static void *operator new(size_t size) noexcept { return allocate(size); }
  static void operator delete(void *p) { release(p); }
  static void *operator new(size_t, void *at) noexcept { return at; }
};

class File_core : public Counted
{
public:
  virtual int on_close() = 0;
  virtual int fstat(Stat64 *st) = 0;
  virtual int core_op4() = 0;
  virtual int status_flags() = 0;
  virtual int set_status_flags(long flags) = 0;
  virtual int core_op7() = 0;
  virtual int core_op8() = 0;
  virtual int core_op9() = 0;
  virtual int core_op10(long arg) = 0;
};

class File_data
{
public:
  virtual ~File_data() = default;
  virtual qb_cap_sel_t data_space() = 0;
  virtual long readv(Io_piece const *v, int count) = 0;
  virtual long writev(Io_piece const *v, int count) = 0;
  virtual long preadv(Io_piece const *v, int count, int64_t offset) = 0;
  virtual long pwritev(Io_piece const *v, int count, int64_t offset) = 0;
  virtual int64_t lseek(int64_t offset, int whence) = 0;
  virtual int data_op8() = 0;
  virtual int data_op9() = 0;
  virtual int data_op10() = 0;
  virtual int data_op11() = 0;
  virtual int data_op12() = 0;
};

class File_dir
{
public:
  virtual ~File_dir() = default;
  virtual int faccessat(char const *path, int mode, int flags) = 0;
  virtual int mkdir(char const *path, unsigned mode) = 0;
  virtual int unlink(char const *path) = 0;
  virtual int dir_op5() = 0;
  virtual int dir_op6() = 0;
  virtual int dir_op7() = 0;
  virtual int rmdir(char const *path) = 0;
  virtual int openat(char const *path, int flags, unsigned mode, Ref<File> *out) = 0;
  virtual long getdents(char *buf, size_t size) = 0;
  virtual int dir_op11() = 0;
  virtual int dir_op12() = 0;
  virtual int get_entry(char const *path, int flags, unsigned mode, Ref<File> *out) = 0;
};

class File_control
{
public:
  virtual ~File_control() = default;
  // arg: the first argument after the request.
  virtual int ioctl(unsigned long request, void *arg) = 0;
};

class File_socket
{
public:
  virtual ~File_socket() = default;
  virtual int socket_op2() = 0;
  virtual int socket_op3() = 0;
  virtual int socket_op4() = 0;
  virtual int socket_op5() = 0;
  virtual int socket_op6() = 0;
  virtual int socket_op7() = 0;
  virtual int socket_op8() = 0;
  virtual int socket_op9() = 0;
  virtual int socket_op10() = 0;
  virtual int socket_op11() = 0;
  virtual int socket_op12() = 0;
  virtual int socket_op13() = 0;
  virtual int socket_op14() = 0;
  virtual int socket_op15() = 0;
  virtual int socket_op16() = 0;
};

// A file object, with the name it was opened by and the mount node of a directory
// opened below a mount point.
class File : public File_core, public File_data, public File_dir, public File_control,
             public File_socket, public Vfs_memory
{
public:
  enum : unsigned { Name_size = 80 };

  char const *name() const { return _name; }
  // Keeps at most Name_size - 1 characters.
  void set_name(char const *path);
  Mount_node *mount_node() const;
  void set_mount_node(Mount_node *n);
  ~File() override;

protected:
  File();

private:
  Mount_node *_mount = nullptr;     // holds a reference
  char _name[Name_size];
};

// Every operation's default answer; the file kinds override what they serve.
class File_defaults : public File
{
public:
  int on_close() override { return 0; }
  int fstat(Stat64 *) override { return -22; }
  int core_op4() override { return -22; }
  int status_flags() override { return 0; }
  int set_status_flags(long) override { return 0; }
  int core_op7() override { return -30; }
  int core_op8() override { return -30; }
  int core_op9() override { return -22; }
  int core_op10(long) override { return 0; }

  qb_cap_sel_t data_space() override { return QB_INVALID_CAP; }
  long readv(Io_piece const *, int) override { return -21; }
  long writev(Io_piece const *, int) override { return -21; }
  long preadv(Io_piece const *, int, int64_t) override { return -21; }
  long pwritev(Io_piece const *, int, int64_t) override { return -21; }
  int64_t lseek(int64_t, int) override { return -29; }
  int data_op8() override { return -22; }
  int data_op9() override { return -22; }
  int data_op10() override { return -22; }
  int data_op11() override { return -37; }
  int data_op12() override { return -37; }

  int faccessat(char const *, int, int) override { return -20; }
  int mkdir(char const *, unsigned) override { return -20; }
  int unlink(char const *) override { return -20; }
  int dir_op5() override { return -20; }
  int dir_op6() override { return -20; }
  int dir_op7() override { return -1; }
  int rmdir(char const *) override { return -20; }
  // Every kind's: through the mount tree to get_entry, then the name.
  int openat(char const *path, int flags, unsigned mode, Ref<File> *out) override;
  long getdents(char *, size_t) override { return -20; }
  int dir_op11() override { return -20; }
  int dir_op12() override { return -30; }
  int get_entry(char const *, int, unsigned, Ref<File> *) override { return -20; }

  int ioctl(unsigned long, void *) override { return -22; }

  int socket_op2() override { return -88; }
  int socket_op3() override { return -88; }
  int socket_op4() override { return -88; }
  int socket_op5() override { return -88; }
  int socket_op6() override { return -88; }
  int socket_op7() override { return -88; }
  int socket_op8() override { return -88; }
  int socket_op9() override { return -88; }
  int socket_op10() override { return -88; }
  int socket_op11() override { return -88; }
  int socket_op12() override { return -88; }
  int socket_op13() override { return -88; }
  int socket_op14() override { return -88; }
  int socket_op15() override { return -88; }
  int socket_op16() override { return -88; }
};

} // namespace Vfs
} // namespace Tavo
