// The virtual file system object: descriptors, path resolution, the mount tree and
// the registries of file systems and file factories.
#include "vfs/vfs.h"
#include <stdlib.h>
#include <string.h>
#include "vfs/file_kinds.h"
#include "ipc/clients.h"
#include "qb/protocols.h"

namespace Tavo {
namespace Vfs {

// ---- files ------------------------------------------------------------------

File::File() { _name[0] = 0; }

File::~File() { set_mount_node(nullptr); }

void File::set_name(char const *path)
{
  size_t n = strlen(path);
  if (n > Name_size - 1)
    n = Name_size - 1;
  memcpy(_name, path, n);
  _name[n] = 0;
}

Mount_node *File::mount_node() const { return _mount; }

void File::set_mount_node(Mount_node *n)
{
  if (n)
    n->add_ref();
  Mount_node *const old = _mount;
  _mount = n;
  if (old && old->drop_ref() == 0)
    delete old;
}

int File_defaults::openat(char const *path, int flags, unsigned mode, Ref<File> *out)
{
  File *dir = this;
  char const *rest = path;
  Mount_node *mounted = nullptr, *deepest = nullptr;
  if (mount_node())
    {
      mount_walk(mount_node(), path, &rest, &mounted, &deepest);
      if (mounted)
        dir = mounted->dir();
    }
  int const r = dir->get_entry(rest, flags, mode, out);
  if (r >= 0 && *out)
    {
      if (!(*out)->mount_node() && deepest)
        (*out)->set_mount_node(deepest);
      (*out)->set_name(path);
    }
  return r;
}

// ---- mount tree -------------------------------------------------------------

Mount_node::~Mount_node()
{
  while (Mount_node *c = _child)
    {
      _child = c->_next;
      if (c->drop_ref() == 0)
        delete c;
    }
  release(_name);
}

void Mount_node::unmount_all()
{
  if (_dir && _dir->mount_node() == this)
    _dir->set_mount_node(nullptr);
  _dir.reset();
  for (Mount_node *c = _child; c; c = c->_next)
    c->unmount_all();
}

void mount_walk(Mount_node *node, char const *path, char const **rest, Mount_node **mounted,
                Mount_node **deepest)
{
  if (path[0] == '.' && (path[1] == 0 || path[1] == '/'))
    path = skip_slashes(path + 1);
  Mount_node *last_mounted = nullptr;
  while (*path)
    {
      size_t const n = component_len(path);
      Mount_node *c = node->first_child();
      while (c && !(strlen(c->name()) == n && !memcmp(c->name(), path, n)))
        c = c->next_sibling();
      if (!c)
        break;
      node = c;
      if (c->dir())
        last_mounted = c;
      path = skip_slashes(path + n);
    }
  *rest = path;
  if (mounted)
    *mounted = last_mounted;
  if (deepest)
    *deepest = node;
}

// ---- descriptors --------------------------------------------------------------

Ref<File> Fd_table::file_of(int fd) const
{
  Table_guard g(_lock);
  return in_range(fd) ? _slots[fd] : Ref<File>();
}

int Fd_table::add(Ref<File> const &f)
{
  Table_guard g(_lock);
  int fd = _hint < 0 ? 0 : _hint;
  while (fd < Max_fds && _slots[fd])
    ++fd;
  if (fd >= Max_fds)
    return -24;
  _hint = fd + 1;
  _slots[fd] = f;
  return fd;
}

Ref<File> Fd_table::replace(int fd, Ref<File> const &f, int *err)
{
  if (!in_range(fd))
    {
      *err = 9;
      return Ref<File>();
    }
  *err = 0;
  Table_guard g(_lock);
  Ref<File> old = _slots[fd];
  _slots[fd] = f;
  return old;
}

Ref<File> Fd_table::remove(int fd)
{
  if (!in_range(fd))
    return Ref<File>();
  Table_guard g(_lock);
  Ref<File> old = _slots[fd];
  _slots[fd] = Ref<File>();
  if (fd < _hint)
    _hint = fd;
  return old;
}

// ---- the object ---------------------------------------------------------------

struct Vfs::Factory_node : Vfs_memory
{
  Factory_node *next;
  Factory_node **pprev;
  Ref<File_factory> factory;
};

namespace {

template<typename T>
class Static_factory : public File_factory
{
public:
  Static_factory(Vfs &vfs, int proto) : File_factory(proto, nullptr), _vfs(vfs) {}
  File *create(qb_cap_sel_t cap) override;

private:
  Vfs &_vfs;
};

// A new file with the reference its factory hands out.
File *handed_out(File *f)
{
  if (f)
    f->add_ref();
  return f;
}

template<>
File *Static_factory<Namespace_dir>::create(qb_cap_sel_t cap)
{
  return handed_out(new Namespace_dir(_vfs, cap));
}

template<>
File *Static_factory<Dataspace_file>::create(qb_cap_sel_t cap)
{
  return handed_out(new Dataspace_file(_vfs, cap, Dataspace::info(cap)));
}

template<>
File *Static_factory<Console_stream>::create(qb_cap_sel_t cap)
{
  return handed_out(new Console_stream(cap));
}

} // namespace

Vfs::Vfs(Env *env, File *console) : _env(env)
{
  _root = Ref<Mount_node>(new Mount_node(nullptr));
  _env_dir = Ref<File>(new Env_cap_dir(*this, env));
  if (console)
    for (int fd = 0; fd < 3; ++fd)
      _fds.add(Ref<File>(console));
  if (_root && _env_dir)
    {
      _root->set_dir(_env_dir);
      _env_dir->set_mount_node(_root.get());
    }
  _cwd = _env_dir;
  // Registered so that the list reads -13, 0x4000, 0x4001 from its head.
  add_file_factory(Ref<File_factory>(new Static_factory<Namespace_dir>(*this, TAVO_PROTO_NAMESPACE)));
  add_file_factory(Ref<File_factory>(new Static_factory<Dataspace_file>(*this, TAVO_PROTO_DATASPACE)));
  add_file_factory(Ref<File_factory>(new Static_factory<Console_stream>(*this, QB_PROTO_LOG)));
}

Vfs::~Vfs()
{
  // Only host tests destroy one: directories and nodes refer to each other.
  if (_root)
    _root->unmount_all();
  while (_factories)
    remove_file_factory(_factories->factory);
}

void *Vfs::allocate(size_t size) { return malloc(size); }
void Vfs::release(void *p) { free(p); }

Ref<File> Vfs::root_dir() { return _env_dir; }

int Vfs::mount(char const *path, Ref<File> const &dir)
{
  if (!_root)
    return -22;
  char const *rest;
  Mount_node *node;
  mount_walk(_root.get(), path, &rest, nullptr, &node);
  if (!*rest)
    return -22;
  if (*rest == '/')
    return -17;
  while (*rest)
    {
      size_t const n = component_len(rest);
      char *name = static_cast<char *>(allocate(n + 1));
      if (!name)
        return -12;
      memcpy(name, rest, n);
      name[n] = 0;
      Mount_node *c = new Mount_node(name);
      if (!c)
        {
          release(name);
          return -12;
        }
      c->add_ref();
      node->add_child(c);
      node = c;
      rest = skip_slashes(rest + n);
    }
  node->set_dir(dir);
  if (dir)
    dir->set_mount_node(node);
  return 0;
}

int Vfs::add_file_system(File_system *fs)
{
  if (!fs)
    return -22;
  if (fs->name && find_file_system(fs->name))
    return -17;
  fs->next = _fs;
  _fs = fs;
  return 0;
}

int Vfs::remove_file_system(File_system *fs)
{
  if (!fs)
    return -22;
  for (File_system **p = &_fs; *p; p = &(*p)->next)
    if (*p == fs)
      {
        *p = fs->next;
        fs->next = nullptr;
        return 0;
      }
  return -2;
}

File_system *Vfs::find_file_system(char const *name)
{
  for (File_system *f = _fs; f; f = f->next)
    if (f->name && name && !strcmp(f->name, name))
      return f;
  return nullptr;
}

int Vfs::add_file_factory(Ref<File_factory> const &f)
{
  if (!f)
    return -22;
  Factory_node *n = new Factory_node;
  if (!n)
    return -12;
  n->factory = f;
  n->next = _factories;
  n->pprev = &_factories;
  if (_factories)
    _factories->pprev = &n->next;
  _factories = n;
  return 0;
}

int Vfs::remove_file_factory(Ref<File_factory> const &f)
{
  for (Factory_node *n = _factories; n; n = n->next)
    if (n->factory == f)
      {
        *n->pprev = n->next;
        if (n->next)
          n->next->pprev = n->pprev;
        delete n;
        return 0;
      }
  return -2;
}

Ref<File_factory> Vfs::factory_for_protocol(int proto)
{
  for (Factory_node *n = _factories; n; n = n->next)
    if (n->factory->protocol() == proto)
      return n->factory;
  return Ref<File_factory>();
}

Ref<File_factory> Vfs::factory_for_name(char const *name)
{
  for (Factory_node *n = _factories; n; n = n->next)
    if (n->factory->name() && name && !strcmp(n->factory->name(), name))
      return n->factory;
  return Ref<File_factory>();
}

Ref<File> Vfs::start_dir(int dirfd, char const **path)
{
  if (**path == '/')
    {
      *path = skip_slashes(*path);
      return root_dir();
    }
  if (dirfd == At_fdcwd)
    return current_dir();
  return file_of(dirfd);
}

int Vfs::path_op(char const *path, int dirfd, int flags, unsigned mode, Ref<File> *out)
{
  Ref<File> dir = start_dir(dirfd, &path);
  if (!dir)
    return -9;
  return dir->openat(path, flags, mode, out);
}

int Vfs::close(int fd)
{
  Ref<File> f = remove_fd(fd);
  if (!f)
    return -9;
  f->on_close();
  return 0;
}

int Vfs::dup(int fd)
{
  Ref<File> f = file_of(fd);
  if (!f)
    return -9;
  return add_fd(f);
}

int Vfs::dup2(int fd, int to)
{
  Ref<File> f = file_of(fd);
  if (!f || unsigned(to) >= unsigned(Max_fds))
    return -9;
  if (fd == to)
    return to;
  int err;
  Ref<File> old = replace_fd(to, f, &err);
  if (old)
    old->on_close();
  return to;
}

int Vfs::fcntl(int fd, int cmd, long arg)
{
  Ref<File> f = file_of(fd);
  if (!f)
    return -9;
  switch (cmd)
    {
    case 0:
    case 1030:
      return add_fd(f);
    case 1:
    case 2:
    case 9:
    case 11:
      return 0;
    case 3:
      return f->status_flags();
    case 4:
      return f->set_status_flags(arg);
    default:
      return -22;
    }
}

Ref<File> Vfs::dir_part(char const *path, char const **rest)
{
  Ref<File> dir = start_dir(At_fdcwd, &path);
  *rest = path;
  if (dir && dir->mount_node())
    {
      Mount_node *mounted = nullptr;
      mount_walk(dir->mount_node(), path, rest, &mounted, nullptr);
      if (mounted)
        dir = Ref<File>(mounted->dir());
    }
  return dir;
}

} // namespace Vfs
} // namespace Tavo
