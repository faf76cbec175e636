#include "boot_fs.h"
#include <stdio.h>
#include <string.h>
#include "dataspace.h"
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "kalvo_client.h"
#include "name_space.h"
#include "object_pool.h"
#include "page_alloc.h"

namespace Vum {

namespace {
Dbg const fs_dbg(Dbg::Fs, "fs");
Dbg const warn(Dbg::Warn);

qb_uint64_t page_up(qb_uint64_t a) { return (a + 0xfff) & ~qb_uint64_t(0xfff); }
}

void Module_runs::add(qb_addr_t start, qb_uint64_t end)
{
  qb_uint64_t const s = start & ~0xfffu, e = page_up(end);
  if (!_open || s != _end)
    {
      finish();
      _open = true;
      _start = s;
      _end = s;
    }
  if (e > _end)
    _end = e;
}

void Module_runs::finish()
{
  if (!_open)
    return;
  for_each_piece(_start, _end, [this](qb_addr_t a, unsigned order) { _map(a, order, _ctx); });
  _open = false;
}

Module_name module_name(char const *cmdline)
{
  Module_name m;
  size_t const n = strlen(cmdline);
  size_t i = 0;
  while (i < n && cmdline[i] == ' ')
    ++i;
  size_t const p0 = i;
  while (i < n && !(cmdline[i] == ' ' && (i == 0 || cmdline[i - 1] != '\\')))
    ++i;
  m.path = Text{ cmdline + p0, i - p0 };
  char const *slash = nullptr;
  for (size_t k = 0; k < m.path.len; ++k)
    if (m.path.s[k] == '/')
      slash = m.path.s + k;
  m.name = slash ? Text{ slash + 1, size_t(m.path.s + m.path.len - slash - 1) } : m.path;
  Text rest{ cmdline + i, n - i };
  for (Word w = next_word(rest); !w.word.empty(); w = next_word(w.rest))
    if (w.word.len == 3 && memcmp(w.word.s, ":rw", 3) == 0)
      m.rw = true;
  return m;
}

void Listing::add(Text name)
{
  char line[300];
  int n = snprintf(line, sizeof(line), "%d:%.*s\n", int(name.len), int(name.len), name.s);
  if (n < 0)
    return;
  size_t const l = size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1;
  if (_len + l > _cap)
    {
      size_t cap = _cap ? _cap : 4096;
      while (_len + l > cap)
        cap += 4096;
      qb_addr_t b = Page_alloc::get().alloc(cap, 4096, 0, ~0u);
      if (!b)
        throw Out_of_memory();
      char *nb = reinterpret_cast<char *>(uintptr_t(b));
      // What lies behind the text is handed out with it: no stale bytes.
      memset(nb, 0, cap);
      if (_buf)
        {
          memcpy(nb, _buf, _len);
          Page_alloc::get().free(qb_addr_t(uintptr_t(_buf)), _cap);
        }
      _buf = nb;
      _cap = cap;
    }
  memcpy(_buf + _len, line, l);
  _len += l;
}

namespace {
void map_ram(qb_addr_t a, unsigned order, void *)
{
  qb_kalvo_map_ram(QB_ROOT_PAGER_CAP, a, order);
}

Name_space *make_fs(char const *name, Name_space &root, Malloc_container &heap)
{
  Name_space *ns = new (heap) Name_space();
  qb_cap_sel_t sel = Object_pool::get().register_object(ns);
  out_printf("VUM: %s name space cap -> [C:%lx]\n", name, (unsigned long)sel);
  root.add_static_obj(name, ns, 0);
  return ns;
}

void add_dirinfo(Name_space *ns, Listing const &l, Malloc_container &heap)
{
  if (!l.length())
    return;
  auto *ds = new (heap) Dataspace_static(qb_addr_t(uintptr_t(l.text())), qb_umword_t(l.length()),
                                                Dataspace::R, 12);
  Object_pool::get().register_object(ds);
  ns->add_static_obj(".dirinfo", ds, 0x400);
}
}

void init_boot_fs(Qb::Boot_info const *bi, Name_space &root, Malloc_container &heap)
{
  Name_space *rom = make_fs("rom", root, heap);
  Name_space *rwfs = make_fs("rwfs", root, heap);
  Listing rom_list, rwfs_list;
  auto const *mods = reinterpret_cast<Qb::Boot_module const *>(uintptr_t(bi->mods));
  Module_runs runs(map_ram, nullptr);
  unsigned const count = unsigned(bi->mods_count);
  // The memory first, so that the module tails can be cleared.
  for (unsigned i = 0; i < count; ++i)
    {
      Qb::Boot_module const &m = mods[i];
      if (m.type() >= 1 && m.type() <= 3)
        continue;
      runs.add(qb_addr_t(m.start), m.end);
    }
  runs.finish();
  for (unsigned i = 0; i < count; ++i)
    {
      Qb::Boot_module const &m = mods[i];
      if (m.type() >= 1 && m.type() <= 3)
        continue;
      char const *cmd = reinterpret_cast<char const *>(uintptr_t(m.cmdline));
      qb_addr_t const start = qb_addr_t(m.start), end = qb_addr_t(m.end);
      if ((start & 0xfff) || end < start)
        {
          // A dataspace maps whole pages from its start.
          warn.printf("boot module '%s' is not page-aligned: left out\n", cmd ? cmd : "");
          continue;
        }
      // The rest of the last page is handed out with the module: no stale bytes.
      if (end & 0xfff)
        memset(reinterpret_cast<void *>(uintptr_t(end)), 0, 0x1000 - (end & 0xfff));
      Module_name const mn = module_name(cmd ? cmd : "");
      unsigned const flags = mn.rw ? Dataspace::Rights : Dataspace::R | Dataspace::X | Dataspace::Counted;
      auto *ds = new (heap) Dataspace_static(start, end - start, flags, 12);
      qb_cap_sel_t sel = Object_pool::get().register_object(ds);
      Name_space *ns = mn.rw ? rwfs : rom;
      char name[256];
      size_t const nl = mn.name.len < sizeof(name) - 1 ? mn.name.len : sizeof(name) - 1;
      memcpy(name, mn.name.s, nl);
      name[nl] = 0;
      if (ns->add_static_obj(name, ds, mn.rw ? 5 : 0))
        (mn.rw ? rwfs_list : rom_list).add(Text{ name, nl });
      out_printf("%s: [%lx-%lx] [C:%lx] %s\n", mn.rw ? "   RWFS" : "  ROMFS", (unsigned long)start,
                 (unsigned long)end, (unsigned long)sel, cmd ? cmd : "");
    }
  add_dirinfo(rom, rom_list, heap);
  add_dirinfo(rwfs, rwfs_list, heap);
}

Dataspace *open_file(Text path)
{
  fs_dbg.printf("open file '%.*s' from root name space\n", int(path.len), path.s);
  Server_object *o = Name_space::root().resolve(path);
  return o ? o->as_dataspace() : nullptr;
}

} // namespace Vum
