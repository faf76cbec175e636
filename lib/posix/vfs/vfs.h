#pragma once
// The virtual file system of a program: its one object holds the descriptor table,
// the root and current directory, the mount tree, the file systems and the file
// factories that turn a capability into a file by the protocol its server speaks,
// and the state of anonymous memory.
#include "vfs/file.h"
#include "vfs/table_lock.h"
#include "sys/counting_cap_alloc.h"
#include "qb/start_records.h"

namespace Tavo {
namespace Vfs {

class Mount_node : public Counted, public Vfs_memory
{
public:
  // name: owned by the node (null for the root).
  explicit Mount_node(char *name) : _name(name) {}
  ~Mount_node() override;

  char const *name() const { return _name; }
  Mount_node *first_child() const { return _child; }
  Mount_node *next_sibling() const { return _next; }
  void add_child(Mount_node *n)
  {
    n->_next = _child;
    _child = n;
  }
  File *dir() const { return _dir.get(); }
  void set_dir(Ref<File> d) { _dir = d; }
  // Lets go of the mounted directories of this node and those below it.
  void unmount_all();

private:
  char *_name;
  Mount_node *_child = nullptr;
  Mount_node *_next = nullptr;
  Ref<File> _dir;
};

// The length of path's first component (up to the first "/").
inline size_t component_len(char const *path)
{
  size_t n = 0;
  while (path[n] && path[n] != '/')
    ++n;
  return n;
}

// path past its leading slashes.
inline char const *skip_slashes(char const *path)
{
  while (*path == '/')
    ++path;
  return path;
}

// The mount walk: from node along path. *rest is the first component not matched;
// *mounted the last node on the way with a mounted directory (or null), *deepest
// the last node reached.
void mount_walk(Mount_node *node, char const *path, char const **rest, Mount_node **mounted,
                Mount_node **deepest);

struct File_system
{
  virtual char const *type() const { return name; }
  virtual ~File_system() = default;
  File_system *next = nullptr;
  char const *name = nullptr;
};

class File_factory : public Counted
{
public:
  File_factory(int proto, char const *name) : _proto(proto), _name(name) {}
  // A new file over cap (its count includes the reference handed out), or null.
  virtual File *create(qb_cap_sel_t cap) = 0;
  int protocol() const { return _proto; }
  char const *name() const { return _name; }

private:
  int _proto;
  char const *_name;
};

enum : int { Max_fds = 50, At_fdcwd = -100 };

// The descriptor table: 50 slots and the lowest-free hint, under one lock.
class Fd_table
{
public:
  Ref<File> file_of(int fd) const;
  // The lowest free descriptor at or above the hint, or -24.
  int add(Ref<File> const &f);
  // Puts f into slot fd; answers the file it held. *err 9 for fd outside the table.
  Ref<File> replace(int fd, Ref<File> const &f, int *err);
  Ref<File> remove(int fd);

private:
  static bool in_range(int fd) { return unsigned(fd) < unsigned(Max_fds); }
  // Threads look descriptors up while others open and close them.
  mutable Table_lock _lock;
  int _hint = 0;
  Ref<File> _slots[Max_fds];
};

// The memory-mapping half of the object.
class Mman
{
public:
  virtual int mmap2(void *addr, size_t length, int prot, int flags, int fd, long page_offset,
                    void **start) = 0;
  virtual int munmap(void *addr, size_t length) = 0;
  virtual int mremap(void *old_addr, size_t old_len, size_t new_len, int flags, void *new_addr,
                     void **result) = 0;
  virtual int mman_op3(void *, size_t, int flags) { return (flags & 0x2) ? -1 : 0; }
  virtual int mman_op4(void *, size_t, int) { return 0; }
  virtual int mman_op5(void *, size_t, int) { return 0; }
  virtual ~Mman() = default;
};

class Ops
{
public:
  virtual Ref<File> file_of(int fd) = 0;
  virtual Ref<File> root_dir() = 0;
  virtual Ref<File> current_dir() = 0;
  virtual void change_dir(Ref<File> const &dir) = 0;
  virtual int add_fd(Ref<File> const &f) = 0;
  virtual Ref<File> replace_fd(int fd, Ref<File> const &f, int *err) = 0;
  virtual Ref<File> remove_fd(int fd) = 0;
  virtual int mount(char const *path, Ref<File> const &dir) = 0;
  virtual int add_file_system(File_system *fs) = 0;
  virtual int remove_file_system(File_system *fs) = 0;
  virtual File_system *find_file_system(char const *name) = 0;
  virtual File_system *file_systems() = 0;
  virtual int add_file_factory(Ref<File_factory> const &f) = 0;
  virtual int remove_file_factory(Ref<File_factory> const &f) = 0;
  virtual Ref<File_factory> factory_for_protocol(int proto) = 0;
  virtual Ref<File_factory> factory_for_name(char const *name) = 0;
  virtual ~Ops() = default;
};

class Vfs : public Mman, public Ops
{
public:
  // Over env (may be null): the environment directory, descriptors 0-2 on the
  // console stream console (when given), the three file factories.
  Vfs(Env *env, File *console);
  ~Vfs() override;

  int mmap2(void *addr, size_t length, int prot, int flags, int fd, long page_offset,
            void **start) override;
  int munmap(void *addr, size_t length) override;
  int mremap(void *old_addr, size_t old_len, size_t new_len, int flags, void *new_addr,
             void **result) override;

  virtual void *allocate(size_t size);
  virtual void release(void *p);

  Ref<File> file_of(int fd) override { return _fds.file_of(fd); }
  Ref<File> root_dir() override;
  Ref<File> current_dir() override { return _cwd; }
  void change_dir(Ref<File> const &dir) override { _cwd = dir; }
  int add_fd(Ref<File> const &f) override { return _fds.add(f); }
  Ref<File> replace_fd(int fd, Ref<File> const &f, int *err) override { return _fds.replace(fd, f, err); }
  Ref<File> remove_fd(int fd) override { return _fds.remove(fd); }
  int mount(char const *path, Ref<File> const &dir) override;
  int add_file_system(File_system *fs) override;
  int remove_file_system(File_system *fs) override;
  File_system *find_file_system(char const *name) override;
  File_system *file_systems() override { return _fs; }
  int add_file_factory(Ref<File_factory> const &f) override;
  int remove_file_factory(Ref<File_factory> const &f) override;
  Ref<File_factory> factory_for_protocol(int proto) override;
  Ref<File_factory> factory_for_name(char const *name) override;

  // The start directory of path (leading "/" skipped, *path moved past them).
  Ref<File> start_dir(int dirfd, char const **path);
  // Opens path from dirfd into *out.
  int path_op(char const *path, int dirfd, int flags, unsigned mode, Ref<File> *out);
  // The directory and the rest of path for unlink, mkdir and rmdir (from the
  // current directory, through the mount tree).
  Ref<File> dir_part(char const *path, char const **rest);

  // fcntl with the wire's command numbers: a descriptor, a flag word or an error.
  int fcntl(int fd, int cmd, long arg);
  // A second descriptor for fd's file.
  int dup(int fd);
  // fd's file also at descriptor to (closing what was there).
  int dup2(int fd, int to);
  // close: the descriptor's on_close, then its reference dropped.
  int close(int fd);

  Env *env() const { return _env; }
  Mount_node *root_node() { return _root.get(); }

  // Anonymous memory: a dataspace and an offset in it for size bytes.
  int alloc_anon_mem(size_t size, qb_cap_sel_t *ds, uint64_t *offset);

private:
  struct Factory_node;
  // A range detach of [addr, addr + length).
  int detach_range(qb_addr_t addr, size_t length);
  int mremap_move(qb_addr_t old_addr, size_t old_len, qb_addr_t new_addr);
  Util::Counting_cap_alloc &caps() { return Util::cap_alloc(); }
  // Drops one reference to a slot of the program's allocator (the last one unmaps it).
  void drop_cap(qb_cap_sel_t cap) { caps().release(cap, QB_BASE_TASK_CAP, QB_UNMAP_SELF); }

  bool _eager = true;
  Ref<Mount_node> _root;
  Env *_env;
  Ref<File> _env_dir;
  Ref<File> _cwd;
  Fd_table _fds;
  File_system *_fs = nullptr;
  Factory_node *_factories = nullptr;
  uint32_t _anon_offset = 0;
  qb_cap_sel_t _anon_ds = QB_INVALID_CAP;
};

// The program's one object (built on first use, never destroyed).
Vfs &vfs();

} // namespace Vfs
} // namespace Tavo
