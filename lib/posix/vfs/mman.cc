// The memory-mapping half of the virtual file system: mappings are regions of the
// program's region map, anonymous memory comes from dataspaces of its memory
// allocator. Each region holds one reference to its dataspace's capability slot; the
// object holds one more to the shared anonymous dataspace while it is the current one.
#include <string.h>
#include "ipc/clients.h"
#include "sys/invoke.h"
#include "sys/sys.h"
#include "vfs/vfs.h"

namespace Tavo {
namespace Vfs {

namespace {

enum : uint32_t { Shared_size = 0x10000000, Own_ds_above = 0x1ffffff, Page = 4096 };
enum : qb_umword_t
{
  Rm_x = 1, Rm_w = 2, Rm_r = 4, Clear_on_detach = 0x200, Search = 0x20000, In_area = 0x40000,
  Detach_range = 1, Detach_whole = 2, Detach_keep = 4,
};
enum : int { Prot_read = 1, Prot_write = 2, Prot_exec = 4 };
enum : int { Map_private = 0x02, Map_fixed = 0x10, Map_anonymous = 0x20, Map_reserve = 0x1000000 };
enum : int { Remap_may_move = 1, Remap_fixed = 2 };

// The in-task runtime's window: no mapping of the program may change it.
enum : qb_addr_t { Runtime_start = 0xaffff000, Runtime_end = 0xb1100000 };

bool touches_runtime(qb_addr_t addr, size_t size)
{
  return size && addr < Runtime_end && addr + (size - 1) >= Runtime_start;
}

size_t page_up(size_t n) { return (n + Page - 1) & ~size_t(Page - 1); }

void unmap_temporary(qb_cap_sel_t rm, qb_addr_t addr)
{
  Rm::detach(rm, addr, 1, nullptr, QB_BASE_TASK_CAP, Detach_whole);
}

// Whether nothing is attached in [addr, addr + size): by find, or, from a map that
// does not give out its regions (the root task's answers find with -1), by its list
// of regions.
bool nothing_attached(qb_cap_sel_t rm, qb_addr_t addr, qb_umword_t size)
{
  qb_addr_t a = addr;
  qb_umword_t s = size;
  int const r = Rm::find(rm, &a, &s, nullptr, nullptr, nullptr);
  if (r != -1)
    return r == -2;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 5;                      // get_regions
  u->mr[1] = addr;
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(TAVO_PROTO_RM, 2, 0, 0), (rm & QB_CAP_MASK) | QB_OP_CALL);
  int const n = qb_reply_result(t, u);
  if (n < 0 || qb_msg_tag_words(t) < 2 * unsigned(n))
    return false;
  qb_addr_t const last = addr + size - 1;
  for (int i = 0; i < n; ++i)
    if (u->mr[2 * i] <= last && u->mr[2 * i + 1] >= addr)
      return false;
  return true;
}

} // namespace

int Vfs::alloc_anon_mem(size_t size, qb_cap_sel_t *ds, uint64_t *offset)
{
  qb_cap_sel_t const mem = _env ? _env->mem_alloc : QB_INVALID_CAP;
  auto new_ds = [&](size_t bytes, qb_cap_sel_t *out) {
    qb_cap_sel_t const s = caps().alloc();
    if (qb_cap_is_invalid(s))
      return -12;
    int const r = Mem_alloc::alloc(mem, long(bytes), s);
    if (r < 0)
      {
        caps().free(s);
        return r;
      }
    *out = s;
    return 0;
  };
  if (size > Own_ds_above)
    {
      qb_cap_sel_t s;
      int r = new_ds(size, &s);
      if (r < 0)
        return r;
      if (_eager && (r = Dataspace::allocate(s, 0, size)) < 0)
        {
          drop_cap(s);
          return r;
        }
      *ds = s;
      *offset = 0;
      return 0;
    }
  if (qb_cap_is_invalid(_anon_ds) || uint64_t(_anon_offset) + size > Shared_size - 1)
    {
      qb_cap_sel_t s;
      int const r = new_ds(Shared_size, &s);
      if (r < 0)
        return r;
      // The old one lives on in the regions made from it.
      if (!qb_cap_is_invalid(_anon_ds))
        drop_cap(_anon_ds);
      _anon_ds = s;
      _anon_offset = 0;
    }
  caps().take(_anon_ds);
  if (_eager)
    {
      int const r = Dataspace::allocate(_anon_ds, _anon_offset, size);
      if (r < 0)
        {
          drop_cap(_anon_ds);
          return r;
        }
    }
  *ds = _anon_ds;
  *offset = _anon_offset;
  _anon_offset += uint32_t(size);
  return 0;
}

int Vfs::mmap2(void *addr, size_t length, int prot, int flags, int fd, long page_offset, void **out)
{
  qb_addr_t const want = qb_addr_t(reinterpret_cast<uintptr_t>(addr));
  if ((flags & Map_fixed) && (want & (Page - 1)))
    return -22;
  if (length > ~size_t(0) - 2 * Page)
    return -12;
  size_t const size = page_up(length + (want & (Page - 1)));
  qb_addr_t start = want & ~qb_addr_t(Page - 1);
  qb_cap_sel_t const rm = _env ? _env->rm : QB_INVALID_CAP;
  if (size == 0)
    return -22;

  if (prot == 0 || (flags & Map_reserve))
    {
      int const r = Rm::reserve_area(rm, &start, qb_umword_t(size), Search, 12);
      if (r < 0)
        return r;
      *out = reinterpret_cast<void *>(uintptr_t(start));
      return 0;
    }

  qb_cap_sel_t ds = QB_INVALID_CAP;
  uint64_t offset = 0;
  qb_umword_t attach = 0;
  char name[File::Name_size] = "[anon]";
  bool const writable = prot & Prot_write;
  if (flags & (Map_private | Map_anonymous))
    {
      int const r = alloc_anon_mem(size, &ds, &offset);
      if (r < 0)
        return r;
      attach = Clear_on_detach;
    }
  if (!(flags & Map_anonymous))
    {
      Ref<File> f = file_of(fd);
      qb_cap_sel_t const fds = f ? f->data_space() : QB_INVALID_CAP;
      int err = 0;
      uint64_t const fsize = qb_cap_is_invalid(fds) ? 0 : Dataspace::info(fds, nullptr, &err);
      int r = !f ? -9 : qb_cap_is_invalid(fds) || err < 0 || page_offset < 0
                        || uint64_t(page_offset) * Page + size > ((fsize + Page - 1) & ~uint64_t(Page - 1)) ? -22 : 0;
      if (f)
        {
          strncpy(name, f->name(), sizeof(name) - 1);
          name[sizeof(name) - 1] = 0;
        }
      uint64_t const foff = uint64_t(page_offset) * Page;
      if (r == 0 && !(flags & Map_private))
        {
          caps().take(fds);
          ds = fds;
          offset = foff;
        }
      else if (r == 0)
        {
          r = Dataspace::copy_in(ds, offset, fds | 4, foff, size);
          if (r == -22)
            {
              // The server cannot copy: through two temporary mappings.
              qb_addr_t src = Page, dst = Page;
              r = Rm::attach_named(rm, &src, qb_umword_t(size), Search | Rm_r, fds | 4, foff, 12, QB_INVALID_CAP,
                                   nullptr, 0);
              if (r >= 0)
                {
                  r = Rm::attach_named(rm, &dst, qb_umword_t(size), Search | Rm_r | Rm_w, ds | 5, offset, 12,
                                       QB_INVALID_CAP, nullptr, 0);
                  if (r >= 0)
                    {
                      memcpy(reinterpret_cast<void *>(uintptr_t(dst)), reinterpret_cast<void *>(uintptr_t(src)), size);
                      unmap_temporary(rm, dst);
                      strcpy(name, "[mmap-private]");
                    }
                  unmap_temporary(rm, src);
                }
            }
        }
      if (r < 0)
        {
          if (!qb_cap_is_invalid(ds))
            drop_cap(ds);
          return r;
        }
    }

  bool area = false;
  if ((flags & Map_fixed) && touches_runtime(start, size))
    {
      drop_cap(ds);
      return -22;
    }
  if (flags & Map_fixed)
    {
      qb_addr_t a = start;
      area = Rm::reserve_area(rm, &a, qb_umword_t(size), 0, 12) >= 0;
      int const r = detach_range(start, size);
      if (r != 0 && r != -2)
        {
          if (area)
            Rm::free_area(rm, start);
          drop_cap(ds);
          return r;
        }
      attach |= In_area;
    }
  else
    {
      start = start > Page ? start : Page;
      attach |= Search;
    }
  if (prot & Prot_read)
    attach |= Rm_r;
  if (writable)
    attach |= (prot & Prot_exec) ? Rm_w | Rm_x : Rm_w;
  else if (prot & Prot_exec)
    attach |= Rm_x;
  qb_addr_t const asked = start;
  int const r = Rm::attach_named(rm, &start, qb_umword_t(size), attach, ds | (writable ? 5 : 4), offset, 12,
                                 QB_INVALID_CAP, name, 0);
  if (area)
    Rm::free_area(rm, asked);
  if (r < 0)
    {
      drop_cap(ds);
      return r;
    }
  if (asked && !start)
    qb_enter_kdebug_text("include/qb/tavo_vfs/impl/vfs_impl:788: Assertion \"!(start && !data)\" failed.\n");
  *out = reinterpret_cast<void *>(uintptr_t(start));
  return 0;
}

int Vfs::detach_range(qb_addr_t addr, size_t length)
{
  if ((addr & (Page - 1)) || touches_runtime(addr, page_up(length)))
    return -22;
  size_t const len = page_up(length);
  qb_cap_sel_t const rm = _env ? _env->rm : QB_INVALID_CAP;
  for (;;)
    {
      qb_cap_sel_t ds = QB_INVALID_CAP;
      int const r = Rm::detach(rm, addr, qb_umword_t(len), &ds, QB_BASE_TASK_CAP, Detach_range);
      if (r < 0)
        return r;
      switch (r & 3)
        {
        case 0:
          drop_cap(ds);
          break;
        case 2:
          caps().take(ds);
          return 0;
        default:
          break;
        }
      if (!(r & 4))
        return 0;
    }
}

int Vfs::munmap(void *addr, size_t length)
{
  qb_addr_t const a = qb_addr_t(reinterpret_cast<uintptr_t>(addr));
  qb_cap_sel_t const rm = _env ? _env->rm : QB_INVALID_CAP;
  qb_umword_t const *areas;
  int const n = Rm::get_areas(rm, a, &areas);
  if (n > 0 && areas[0] == a && areas[1] - areas[0] + 1 == length)
    {
      Rm::free_area(rm, a);
      int const r = detach_range(a, length);
      return r == -2 ? 0 : r;
    }
  return detach_range(a, length);
}

int Vfs::mremap_move(qb_addr_t old_addr, size_t old_len, qb_addr_t new_addr)
{
  qb_cap_sel_t const rm = _env ? _env->rm : QB_INVALID_CAP;
  qb_addr_t const end = old_addr + old_len;
  for (qb_addr_t at = old_addr; at < end;)
    {
      qb_addr_t rstart = at;
      qb_umword_t rsize = qb_umword_t(end - at), rflags = 0;
      uint64_t roff = 0;
      qb_cap_sel_t ds = QB_INVALID_CAP;
      int r = Rm::find(rm, &rstart, &rsize, &rflags, &roff, &ds);
      if (r == -2)
        return 0;
      if (r < 0)
        return r;
      qb_addr_t const lo = rstart > at ? rstart : at;
      qb_addr_t const rend = rstart + rsize;
      qb_addr_t const hi = rend < end ? rend : end;
      if (hi <= lo)
        return 0;
      qb_addr_t dst = new_addr + (lo - old_addr);
      qb_cap_sel_t const cap = ds | 4 | ((rflags & Rm_w) ? 1 : 0);
      r = Rm::attach_named(rm, &dst, qb_umword_t(hi - lo), (rflags & 0xffff) | In_area, cap, roff + (lo - rstart), 12,
                           QB_INVALID_CAP, nullptr, 0);
      if (r < 0)
        return r;
      caps().take(ds);
      qb_cap_sel_t back = QB_INVALID_CAP;
      r = Rm::detach(rm, lo, qb_umword_t(hi - lo), &back, QB_BASE_TASK_CAP, Detach_range | Detach_keep);
      if (r >= 0)
        {
          if ((r & 3) == 0)
            drop_cap(back);
          else if ((r & 3) == 2)
            caps().take(back);
        }
      at = hi;
    }
  return 0;
}

int Vfs::mremap(void *old_p, size_t old_len, size_t new_len, int flags, void *new_p, void **result)
{
  qb_addr_t const old_addr = qb_addr_t(reinterpret_cast<uintptr_t>(old_p));
  if (((flags & Remap_fixed) && !(flags & Remap_may_move)) || (old_addr & (Page - 1))
      || touches_runtime(old_addr, old_len)
      || ((flags & Remap_fixed) && touches_runtime(qb_addr_t(reinterpret_cast<uintptr_t>(new_p)), new_len)))
    return -22;
  if (old_len > ~size_t(0) - Page || new_len > ~size_t(0) - Page)
    return -12;
  old_len = page_up(old_len);
  new_len = page_up(new_len);
  qb_cap_sel_t const rm = _env ? _env->rm : QB_INVALID_CAP;
  if (!(flags & Remap_fixed) && new_len <= old_len)
    {
      if (new_len < old_len)
        munmap(reinterpret_cast<void *>(uintptr_t(old_addr + new_len)), old_len - new_len);
      *result = old_p;
      return 0;
    }
  // old_area: after the first reservation, the further area to free at the end.
  qb_addr_t old_area = old_addr;
  if (Rm::reserve_area(rm, &old_area, qb_umword_t(old_len), 0, 12) < 0)
    return -22;
  old_area = old_addr;
  auto fail = [&](int err) {
    Rm::free_area(rm, old_addr);
    return err;
  };
  qb_addr_t target = old_addr;
  if (flags & Remap_fixed)
    {
      qb_addr_t const new_addr = qb_addr_t(reinterpret_cast<uintptr_t>(new_p));
      qb_addr_t a = new_addr;
      if ((new_addr & (Page - 1)) || Rm::reserve_area(rm, &a, qb_umword_t(new_len), 0, 12) < 0)
        return fail(-22);
      int const r = mremap_move(old_addr, old_len, new_addr);
      if (r < 0)
        {
          Rm::free_area(rm, new_addr);
          return fail(r);
        }
      target = new_addr;
      old_area = new_addr;               // freed after the growth
    }
  else
    {
      qb_addr_t behind = old_addr + old_len;
      bool const behind_area = Rm::reserve_area(rm, &behind, qb_umword_t(new_len - old_len), 0, 12) >= 0;
      bool const free_behind = nothing_attached(rm, old_addr + old_len, qb_umword_t(new_len - old_len));
      if (!free_behind)
        {
          if (behind_area)
            Rm::free_area(rm, old_addr + old_len);
          if (!(flags & Remap_may_move))
            return fail(-12);
          qb_addr_t a = Page;
          if (Rm::reserve_area(rm, &a, qb_umword_t(new_len), Search, 12) < 0)
            return fail(-12);
          int const r = mremap_move(old_addr, old_len, a);
          if (r < 0)
            {
              Rm::free_area(rm, a);
              return fail(r);
            }
          target = a;
          // The growth below goes into this area; freed after it.
          old_area = a;
        }
      else if (behind_area)
        old_area = old_addr + old_len;     // freed after the growth
    }
  if (new_len > old_len)
    {
      qb_cap_sel_t ds;
      uint64_t off;
      int r = alloc_anon_mem(new_len - old_len, &ds, &off);
      qb_addr_t at = target + old_len;
      if (r >= 0)
        {
          r = Rm::attach_named(rm, &at, qb_umword_t(new_len - old_len), In_area | Clear_on_detach | Rm_r | Rm_w | Rm_x,
                               ds | 5, off, 12, QB_INVALID_CAP, "[anon]", 0);
          if (r < 0)
            drop_cap(ds);
        }
      if (r < 0)
        {
          if (old_area != old_addr)
            Rm::free_area(rm, old_area);
          return fail(r);
        }
    }
  if (old_area != old_addr)
    Rm::free_area(rm, old_area);
  Rm::free_area(rm, old_addr);
  *result = reinterpret_cast<void *>(uintptr_t(target));
  return 0;
}

} // namespace Vfs
} // namespace Tavo
