#pragma once
// The kinds of file: the environment directory (the program's initial capabilities),
// a name space as a directory, a dataspace as a read-only file, and a console stream.
#include "vfs/vfs.h"

namespace Tavo {
namespace Vfs {

// A file over cap by the protocol its server names first; null with *err set.
Ref<File> file_from_cap(Vfs &vfs, qb_cap_sel_t cap, int *err);
// Whether cap's server speaks proto (true unless it plainly says no).
bool supports(qb_cap_sel_t cap, int proto);
// Looks path up in the name space ns into a new slot of the program's allocator
// (*out, one reference): the query's result, -12 without a slot, -2 not found.
int ns_lookup(qb_cap_sel_t ns, char const *path, qb_cap_sel_t *out);

// The root directory: lists and opens the initial-capability table of env.
class Env_cap_dir : public File_defaults
{
public:
  Env_cap_dir(Vfs &vfs, Env const *env);
  int get_entry(char const *path, int flags, unsigned mode, Ref<File> *out) override;
  int faccessat(char const *path, int mode, int flags) override;
  long getdents(char *buf, size_t size) override;
  int fstat(Stat64 *st) override;

private:
  Env_cap_entry const *first() const;
  // The entry named by path's first component, or null; *rest the text after it and
  // its slashes.
  Env_cap_entry const *lookup(char const *path, char const **rest) const;

  Vfs &_vfs;
  Env const *_env;
  Env_cap_entry const *_cursor;
};

class Namespace_dir : public File_defaults
{
public:
  Namespace_dir(Vfs &vfs, qb_cap_sel_t ns) : _vfs(vfs), _ns(ns) {}
  ~Namespace_dir() override;
  int get_entry(char const *path, int flags, unsigned mode, Ref<File> *out) override;
  int faccessat(char const *path, int mode, int flags) override;
  long getdents(char *buf, size_t size) override;
  int fstat(Stat64 *st) override;

private:
  Vfs &_vfs;
  qb_cap_sel_t _ns;
  size_t _pos = 0;
};

class Dataspace_file : public File_defaults
{
public:
  Dataspace_file(Vfs &vfs, qb_cap_sel_t ds, uint64_t size) : _vfs(vfs), _ds(ds), _size(size) {}
  ~Dataspace_file() override;
  qb_cap_sel_t data_space() override { return _ds; }
  long readv(Io_piece const *v, int count) override;
  long writev(Io_piece const *, int) override { return -30; }
  long preadv(Io_piece const *v, int count, int64_t offset) override;
  long pwritev(Io_piece const *, int, int64_t) override { return -30; }
  int64_t lseek(int64_t offset, int whence) override;
  int ioctl(unsigned long request, void *arg) override;
  int core_op10(long arg) override { return arg == 0; }
  int fstat(Stat64 *st) override;
  uint64_t size() const { return _size; }

private:
  Vfs &_vfs;
  qb_cap_sel_t _ds;
  uint64_t _size;
  int64_t _pos = 0;
  qb_addr_t _map = 0;
};

class Console_stream : public File_defaults
{
public:
  explicit Console_stream(qb_cap_sel_t con);
  ~Console_stream() override;
  long readv(Io_piece const *v, int count) override;
  long writev(Io_piece const *v, int count) override;
  long preadv(Io_piece const *v, int count, int64_t) override { return readv(v, count); }
  long pwritev(Io_piece const *v, int count, int64_t) override { return writev(v, count); }
  int ioctl(unsigned long request, void *arg) override;
  int status_flags() override { return 2; }
  int fstat(Stat64 *st) override;

private:
  // One read request of at most chunk bytes into dst: the bytes delivered, or an error.
  long read_chunk(char *dst, unsigned chunk);
  int bind_input();

  qb_cap_sel_t _con;
  qb_cap_sel_t _sem;
  int _bound = 0;
};

// The terminal record of the console's ioctl: the four flag words, the line
// discipline and the control characters.
struct Term_record
{
  uint32_t iflag, oflag, cflag, lflag;
  uint8_t line;
  uint8_t cc[32];
};

// The ".dirinfo" listing: the records of the entries from *pos on that fit in size
// bytes of buf; answers the bytes written and moves *pos to the first entry left
// (0 when nothing was written).
long dirinfo_records(char const *text, size_t len, size_t *pos, char *buf, size_t size);
// Writes one record at buf; answers its length.
size_t put_dirent(char *buf, size_t reclen, unsigned char type, char const *name, size_t n);

} // namespace Vfs
} // namespace Tavo
