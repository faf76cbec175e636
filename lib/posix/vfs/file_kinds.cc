// The file kinds and their making from a capability.
#include "vfs/file_kinds.h"
#include <string.h>
#include "ipc/clients.h"
#include "qb/protocols.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Tavo {
namespace Vfs {

namespace {

enum : unsigned { Meta_interface = 1, Meta_supports = 2, Name_max = 244 };
enum : int { Lookup_timeout_ms = 3600000 };
enum : qb_umword_t { Attach_search_ro = 0x20004, Map_ro = 4 };

qb_msg_tag_t call(qb_cap_sel_t obj, int proto, unsigned words, unsigned items = 0)
{
  return qb_invoke(qb_msg_tag(proto, words, items, 0), (obj & QB_CAP_MASK) | QB_OP_CALL);
}

bool regular_reply(qb_msg_tag_t t) { return !qb_msg_tag_has_error(t) && qb_msg_tag_items(t) <= 31; }

// Gives back a selector of the program's allocator (one outside its range stays).
void release_cap(qb_cap_sel_t cap) { Util::cap_alloc().release(cap, QB_BASE_TASK_CAP, QB_UNMAP_SELF); }

qb_cap_sel_t rm_of(Vfs &vfs) { return vfs.env() ? vfs.env()->rm : QB_INVALID_CAP; }

// The whole of ds mapped read-only somewhere: 0 and *addr, or the error.
int map_whole(Vfs &vfs, qb_cap_sel_t ds, uint64_t size, qb_addr_t *addr)
{
  *addr = 0x1000;
  qb_cap_sel_t const d = qb_cap_is_invalid(ds) ? ds : ds | Map_ro;
  int r = Rm::attach_named(rm_of(vfs), addr, qb_umword_t(size), Attach_search_ro, d, 0, 12, QB_INVALID_CAP,
                           nullptr, 0);
  return r < 0 ? r : 0;
}

// The whole region at addr goes, not only its first page.
void unmap_whole(Vfs &vfs, qb_addr_t addr)
{
  enum : qb_umword_t { Detach_overlapping = 2 };
  Rm::detach(rm_of(vfs), addr, 1, nullptr, QB_BASE_TASK_CAP, Detach_overlapping);
}

void dir_stat(Stat64 *st)
{
  *st = Stat64{};
  st->mode = 040700;
  st->dev = 1;
  st->ino = st->ino32 = 1;
}

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

} // namespace

// ---- from a capability ----------------------------------------------------------

Ref<File> file_from_cap(Vfs &vfs, qb_cap_sel_t cap, int *err)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Meta_interface;
  u->mr[1] = 0;
  qb_msg_tag_t const t = call(cap, QB_PROTO_META, 2);
  unsigned const words = qb_msg_tag_words(t);
  qb_umword_t const n = u->mr[1];
  if (!regular_reply(t) || qb_msg_tag_label(t) < 0 || words < 2 || n < 1 || n > words * 4 - 8)
    {
      *err = -92;
      return Ref<File>();
    }
  int const proto = int(u->mr[0]);
  char name[Name_max];
  size_t const len = min_size(n, sizeof(name));
  memcpy(name, &u->mr[2], len);
  name[len - 1] = 0;
  Ref<File_factory> f = proto ? vfs.factory_for_protocol(proto) : Ref<File_factory>();
  if (!f)
    f = vfs.factory_for_name(name);
  if (!f)
    {
      *err = -71;
      return Ref<File>();
    }
  Ref<File> file = Ref<File>::adopt(f->create(cap));
  if (!file)
    *err = -12;
  return file;
}

bool supports(qb_cap_sel_t cap, int proto)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Meta_supports;
  u->mr[1] = qb_umword_t(proto);
  qb_msg_tag_t const t = call(cap, QB_PROTO_META, 2);
  return !(regular_reply(t) && qb_msg_tag_label(t) == 0);
}

int ns_lookup(qb_cap_sel_t ns, char const *path, qb_cap_sel_t *out)
{
  qb_cap_sel_t const slot = Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(slot))
    return -12;
  int const r = Namespace::query_timeout(ns, path, unsigned(strlen(path)), slot, Lookup_timeout_ms);
  if (r < 0)
    {
      Util::cap_alloc().free(slot);
      return -2;
    }
  *out = slot;
  return r;
}

// ---- directory records ---------------------------------------------------------

size_t put_dirent(char *buf, size_t reclen, unsigned char type, char const *name, size_t n)
{
  uint64_t const ino = 1;
  int64_t const off = 0;
  uint16_t const len = uint16_t(reclen);
  memset(buf, 0, reclen);
  memcpy(buf, &ino, 8);
  memcpy(buf + 8, &off, 8);
  memcpy(buf + 16, &len, 2);
  buf[18] = char(type);
  memcpy(buf + Dirent_name_at, name, n);
  return reclen;
}

long dirinfo_records(char const *text, size_t len, size_t *pos, char *buf, size_t size)
{
  size_t at = *pos, written = 0;
  while (at < len)
    {
      // A length of more digits than fit is larger than any text.
      uint64_t l = 0;
      size_t p = at;
      while (p < len && text[p] >= '0' && text[p] <= '9')
        {
          l = l > (uint64_t(1) << 40) ? l : l * 10 + uint64_t(text[p] - '0');
          ++p;
        }
      if (l == 0 || p >= len || text[p] != ':')
        break;
      ++p;
      if (l > len - p)
        break;
      size_t const reclen = l + 1 > 255 ? 276 : size_t((l + 23) & ~uint64_t(3));
      if (reclen > size - written)
        break;
      size_t const n = l > 255 ? 255 : size_t(l);
      put_dirent(buf + written, reclen, Dt_unknown, text + p, n);
      written += reclen;
      p += size_t(l);
      while (p < len && (text[p] == '\r' || text[p] == '\n'))
        ++p;
      at = p;
    }
  *pos = written ? at : 0;
  return long(written);
}

// ---- the environment directory --------------------------------------------------

Env_cap_dir::Env_cap_dir(Vfs &vfs, Env const *env) : _vfs(vfs), _env(env), _cursor(first()) {}

Env_cap_entry const *Env_cap_dir::first() const
{
  return _env && _env->caps ? reinterpret_cast<Env_cap_entry const *>(_env->caps) : nullptr;
}

Env_cap_entry const *Env_cap_dir::lookup(char const *path, char const **rest) const
{
  size_t const n = component_len(path);
  *rest = skip_slashes(path + n);
  if (n == 0)
    return nullptr;
  for (Env_cap_entry const *e = first(); e && !e->is_end(); ++e)
    {
      size_t i = 0;
      while (i < Env_cap_entry::Name_len && i < n && e->name[i] == path[i])
        ++i;
      bool const equal = i == Env_cap_entry::Name_len || (i == n && (i == Env_cap_entry::Name_len || !e->name[i]));
      if (equal)
        return qb_cap_is_invalid(e->cap) ? nullptr : e;
    }
  return nullptr;
}

int Env_cap_dir::get_entry(char const *path, int, unsigned, Ref<File> *out)
{
  if (!*path)
    {
      *out = Ref<File>(this);
      return 0;
    }
  char const *rest;
  Env_cap_entry const *e = lookup(path, &rest);
  if (!e)
    return -2;
  qb_cap_sel_t cap = e->cap;
  if (*rest && ns_lookup(e->cap, rest, &cap) < 0)
    return -2;
  Util::Counted_cap slot(*rest ? cap : QB_INVALID_CAP);
  int err = 0;
  Ref<File> f = file_from_cap(_vfs, cap, &err);
  if (!f)
    return err;
  slot.reset();             // the file owns the selector now
  *out = f;
  return 0;
}

int Env_cap_dir::faccessat(char const *path, int mode, int)
{
  char const *rest;
  Env_cap_entry const *e = lookup(path, &rest);
  if (!e)
    return -2;
  if (*rest)
    {
      qb_cap_sel_t cap;
      int const r = ns_lookup(e->cap, rest, &cap);
      if (r < 0)
        return r;
      Util::Counted_cap slot(cap);
    }
  return (mode & 2) ? -13 : 0;
}

long Env_cap_dir::getdents(char *buf, size_t size)
{
  size_t written = 0;
  Env_cap_entry const *e = _cursor;
  for (; e && !e->is_end(); ++e)
    {
      size_t n = 0;
      while (n < Env_cap_entry::Name_len && e->name[n])
        ++n;
      size_t const reclen = (n + 1 + 22) & ~size_t(3);
      if (reclen > size - written)
        break;
      unsigned char type = Dt_unknown;
      if (supports(e->cap, TAVO_PROTO_NAMESPACE))
        type = Dt_dir;
      else if (supports(e->cap, TAVO_PROTO_DATASPACE))
        type = Dt_reg;
      put_dirent(buf + written, reclen, type, e->name, n);
      written += reclen;
    }
  _cursor = e;
  if (!written && (!e || e->is_end()))
    _cursor = first();
  return long(written);
}

int Env_cap_dir::fstat(Stat64 *st)
{
  dir_stat(st);
  return 0;
}

// ---- a name space ------------------------------------------------------------

Namespace_dir::~Namespace_dir() { release_cap(_ns); }

int Namespace_dir::get_entry(char const *path, int, unsigned, Ref<File> *out)
{
  if (!*path)
    {
      *out = Ref<File>(this);
      return 0;
    }
  qb_cap_sel_t cap;
  int r = ns_lookup(_ns, path, &cap);
  if (r < 0)
    return r;
  Util::Counted_cap slot(cap);
  int err = 0;
  Ref<File> f = file_from_cap(_vfs, slot.get(), &err);
  if (!f)
    return err;
  slot.reset();
  *out = f;
  return 0;
}

int Namespace_dir::faccessat(char const *path, int mode, int)
{
  qb_cap_sel_t cap;
  int const r = ns_lookup(_ns, path, &cap);
  if (r < 0)
    return r;
  Util::Counted_cap slot(cap);
  return (mode & 2) ? -13 : 0;
}

long Namespace_dir::getdents(char *buf, size_t size)
{
  qb_cap_sel_t cap;
  if (ns_lookup(_ns, ".dirinfo", &cap) < 0)
    return 0;
  Util::Counted_cap info(cap);
  int err = 0;
  uint64_t const len = Dataspace::info(info.get(), nullptr, &err);
  qb_addr_t addr;
  if (err < 0 || len == 0 || map_whole(_vfs, info.get(), len, &addr) < 0)
    return 0;
  long const r = dirinfo_records(reinterpret_cast<char const *>(addr), size_t(len), &_pos, buf, size);
  unmap_whole(_vfs, addr);
  return r;
}

int Namespace_dir::fstat(Stat64 *st)
{
  dir_stat(st);
  return 0;
}

// ---- a dataspace as a read-only file ----------------------------------------------

namespace {
uint32_t dataspace_inodes;
}

Dataspace_file::~Dataspace_file()
{
  if (_map)
    unmap_whole(_vfs, _map);
  release_cap(_ds);
}

long Dataspace_file::preadv(Io_piece const *v, int count, int64_t offset)
{
  if (offset < 0)
    return -22;
  long total = 0;
  for (int i = 0; i < count; ++i)
    {
      int64_t const left = int64_t(_size) - offset;
      int64_t const n = int64_t(v[i].len) < left ? int64_t(v[i].len) : left;
      if (n < 1)
        {
          if (v[i].len == 0)
            continue;
          break;
        }
      // Mapped once, at the first read that has something to deliver.
      if (!_map)
        {
          int const r = map_whole(_vfs, _ds, _size, &_map);
          if (r < 0)
            {
              _map = 0;
              return total ? total : r;
            }
        }
      memcpy(v[i].base, reinterpret_cast<char const *>(_map) + offset, size_t(n));
      offset += n;
      total += long(n);
      if (size_t(n) < v[i].len)
        break;
    }
  return total;
}

long Dataspace_file::readv(Io_piece const *v, int count)
{
  long const r = preadv(v, count, _pos);
  if (r > 0)
    _pos += r;
  return r;
}

int64_t Dataspace_file::lseek(int64_t offset, int whence)
{
  int64_t base;
  switch (whence)
    {
    case 0: base = 0; break;
    case 1: base = _pos; break;
    case 2: base = int64_t(_size); break;
    default: return -22;
    }
  int64_t const p = base + offset;
  if (p < 0)
    return -22;
  _pos = p;
  return p;
}

int Dataspace_file::ioctl(unsigned long request, void *arg)
{
  if (request != 0x541b)
    return -25;
  uint32_t const left = uint32_t(_size) - uint32_t(_pos);
  memcpy(arg, &left, sizeof(left));
  return 0;
}

int Dataspace_file::fstat(Stat64 *st)
{
  *st = Stat64{};
  st->mode = 0100644;
  st->size = int64_t(_size);
  st->dev = _ds;
  st->ino = st->ino32 = ++dataspace_inodes;
  st->blksize = 4096;
  st->blocks = (uint32_t(_size) + 4095u) & ~4095u;
  return 0;
}

// ---- a console stream -------------------------------------------------------------

namespace {

enum : unsigned { Write_max = 244, Read_max = 248, Saved_bytes = 256 };
enum : qb_umword_t { Vcon_write = 0, Vcon_read = 1, Vcon_set_attr = 2, Vcon_get_attr = 3 };
enum : qb_umword_t { Ran_empty = 0x80000000u, Available_mask = 0x3fffffffu };
enum : long { Max_total = 0x7fffffff };

void send_piece(qb_cap_sel_t con, char const *s, unsigned n)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Vcon_write;
  u->mr[1] = n;
  if (n)
    memcpy(&u->mr[2], s, n);
  qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + (n + 3) / 4, 0, QB_MSG_TAG_NO_SWITCH), (con & QB_CAP_MASK) | QB_OP_SEND);
}

} // namespace

Console_stream::Console_stream(qb_cap_sel_t con) : _con(con), _sem(Util::cap_alloc().alloc())
{
  Env const *e = Tavo::env();
  if (!qb_cap_is_invalid(_sem) && e)
    {
      Qb::Factory_create_msg m(e->factory, _sem, QB_FACTORY_KIND_SEMAPHORE);
      m.send();
    }
}

Console_stream::~Console_stream()
{
  release_cap(_sem);
  release_cap(_con);
}

long Console_stream::writev(Io_piece const *v, int count)
{
  if (count < 0)
    return -22;
  qb_utcb_t *u = qb_utcb();
  char saved[Saved_bytes];
  memcpy(saved, u, sizeof(saved));
  long total = 0;
  for (int i = 0; i < count; ++i)
    {
      char const *s = static_cast<char const *>(v[i].base);
      size_t n = min_size(v[i].len, size_t(Max_total - total));
      total += long(n);
      while (n > Write_max)
        {
          send_piece(_con, s, Write_max);
          s += Write_max;
          n -= Write_max;
        }
      send_piece(_con, s, unsigned(n));
    }
  memcpy(u, saved, sizeof(saved));
  return total;
}

int Console_stream::bind_input()
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;      // bind
  u->mr[1] = 0;      // input interrupt 0
  u->mr[2] = QB_MAP_ITEM_MAP;
  u->mr[3] = qb_fpage_obj(_sem, 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D).raw;
  qb_msg_tag_t const t = call(_con, QB_PROTO_ICU, 2, 1);
  return qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0 ? -5 : 0;
}

long Console_stream::read_chunk(char *dst, unsigned chunk)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = (qb_umword_t(chunk) << 16) | Vcon_read;
  qb_msg_tag_t const t = call(_con, QB_PROTO_LOG, 1);
  if (qb_msg_tag_has_error(t))
    return qb_ipc_error_result(qb_utcb_error_code(u));
  if (qb_msg_tag_label(t) < 0)
    return qb_msg_tag_label(t);
  // Only what came counts, whatever the server's count word claims.
  qb_umword_t const avail = u->mr[0] & Available_mask;
  unsigned const n = avail < chunk ? unsigned(avail) : chunk;
  memcpy(dst, reinterpret_cast<char const *>(&u->mr[1]), n);
  return n;
}

long Console_stream::readv(Io_piece const *v, int count)
{
  if (count < 0)
    return -22;
  if (!__atomic_exchange_n(&_bound, 1, __ATOMIC_ACQ_REL) && bind_input() < 0)
    return -5;
  long total = 0;
  for (int i = 0; i < count; ++i)
    {
      char *dst = static_cast<char *>(v[i].base);
      size_t left = min_size(v[i].len, size_t(Max_total - total));
      while (left)
        {
          unsigned const chunk = left < Read_max ? unsigned(left) : unsigned(Read_max);
          long n = read_chunk(dst, chunk);
          if (n == 0 && total == 0)
            {
              n = read_chunk(dst, chunk);
              while (n == 0)
                {
                  qb_utcb_t *u = qb_utcb();
                  u->mr[0] = QB_SEMAPHORE_OP_DOWN;
                  call(_sem, QB_PROTO_SEMAPHORE, 1);
                  n = read_chunk(dst, chunk);
                }
            }
          if (n < 0)
            return n;
          if (n == 0)
            return total;
          dst += n;
          left -= size_t(n);
          total += n;
          if (unsigned(n) < chunk)
            return total;
        }
    }
  return total;
}

int Console_stream::ioctl(unsigned long request, void *arg)
{
  qb_utcb_t *u = qb_utcb();
  Term_record *t = static_cast<Term_record *>(arg);
  switch (request)
    {
    case 0x5401:
      {
        u->mr[0] = Vcon_get_attr;
        qb_msg_tag_t const r = call(_con, QB_PROTO_LOG, 1);
        bool const ok = !qb_msg_tag_has_error(r) && qb_msg_tag_label(r) == 0;
        t->iflag = ok ? u->mr[1] : 0;
        t->oflag = ok ? u->mr[2] : 0;
        t->lflag = ok ? u->mr[3] : 0;
        t->cflag = 0;
        static unsigned char const low[] = { 3, 0, 127, 21, 4, 0, 1 };
        static unsigned char const high[] = { 17, 19, 26, 0, 18, 15, 23, 22, 0 };
        memcpy(t->cc, low, sizeof(low));
        memcpy(t->cc + 8, high, sizeof(high));
        return 0;
      }
    case 0x5402:
    case 0x5403:
    case 0x5404:
      u->mr[0] = Vcon_set_attr;
      u->mr[1] = t->iflag;
      u->mr[2] = t->oflag;
      u->mr[3] = t->lflag;
      call(_con, QB_PROTO_LOG, 4);
      return 0;
    default:
      return -25;
    }
}

int Console_stream::fstat(Stat64 *st)
{
  *st = Stat64{};
  // A character device, so that the C library line-buffers it.
  st->mode = 020666;
  st->dev = _con;
  return 0;
}

} // namespace Vfs
} // namespace Tavo
