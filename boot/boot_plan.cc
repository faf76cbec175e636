#include "boot_plan.h"
#include "platform/kernel_options.h"
#include "qb/boot_info.h"

namespace Boot {

using Qb::Boot_module;
using Qb::Mem_desc;

namespace {

bool is_elf_type(uint32_t t)
{ return t == Boot_module::Kernel || t == Boot_module::Root_pager || t == Boot_module::Root_task; }

Text_buf &put_range(Text_buf &t, uint64_t start, uint64_t end)
{
  t << "[";
  t.hex(start) << "-";
  t.hex(end) << ")";
  return t;
}

class Planner
{
public:
  Planner(Ram_map const &ram, Module_in const *mods, unsigned num, uint32_t limit,
          Plan &plan, Text_buf &err)
  : _ram(ram), _mods(mods), _num(num), _limit(limit), _plan(plan), _err(err)
  {}

  bool run()
  {
    return pick_order() && check_segments() && check_spans() && check_kernel()
           && check_entries() && place_modules() && place_info() && list_descriptors();
  }

private:
  Module_in const &mod(unsigned i) const { return _mods[i]; }

  Text_buf &fail_at(unsigned i)
  {
    put_module_name(_err, mod(i));
    return _err << ": ";
  }

  // The memory an image owns as whole pages. The kernel's reaches down to the start of
  // its RAM bank: what lies below it (the previous stage's tags) is nobody's to hand out.
  Range span(unsigned i) const
  {
    Elf_image const &e = *mod(i).elf;
    uint64_t start = page_down(e.low());
    if (mod(i).type == Boot_module::Kernel)
      if (Range const *bank = _ram.holding(e.low(), e.high()))
        start = bank->start;
    return Range{ start, page_up(e.high()) };
  }

  bool pick_order()
  {
    if (_num > Plan::Max_modules)
      {
        _err << "too many modules (";
        _err.dec(_num) << ", at most ";
        _err.dec(Plan::Max_modules) << ")";
        return false;
      }
    int first[4] = { -1, -1, -1, -1 };
    for (unsigned i = 0; i < _num; ++i)
      {
        uint32_t t = mod(i).type;
        if (t < Boot_module::Kernel || t > Boot_module::File)
          {
            _err << "module ";
            _err.dec(i) << " has the unknown type ";
            _err.dec(t);
            return false;
          }
        if (is_elf_type(t))
          {
            if (first[t] >= 0)
              {
                _err << "more than one ";
                put_module_name(_err, mod(i));
                return false;
              }
            first[t] = int(i);
          }
      }
    if (first[Boot_module::Kernel] < 0)
      {
        _err << "no kernel in the image";
        return false;
      }

    unsigned n = 0;
    for (uint32_t t = Boot_module::Kernel; t <= Boot_module::Root_task; ++t)
      if (first[t] >= 0)
        _plan.order[n++] = unsigned(first[t]);
    for (unsigned i = 0; i < _num; ++i)
      if (mod(i).type == Boot_module::File)
        _plan.order[n++] = i;
    _plan.num_modules = n;
    return true;
  }

  bool check_segments()
  {
    for (unsigned i = 0; i < _num; ++i)
      {
        if (!is_elf_type(mod(i).type))
          continue;
        Elf_image const &e = *mod(i).elf;
        for (unsigned s = 0; s < e.num_segs; ++s)
          {
            Segment const &seg = e.segs[s];
            if (!_ram.holding(seg.paddr, seg.end()))
              {
                put_range(fail_at(i) << "segment ", seg.paddr, seg.end()) << " lies outside RAM";
                return false;
              }
            if (seg.end() > _limit)
              {
                put_range(fail_at(i) << "segment ", seg.paddr, seg.end()) << " reaches above ";
                _err.hex(_limit);
                return false;
              }
            if (!check_overlap(i, s))
              return false;
          }
      }
    return true;
  }

  // Segment s of image i against every segment listed before it.
  bool check_overlap(unsigned i, unsigned s)
  {
    Segment const &a = _mods[i].elf->segs[s];
    Range ra{ a.paddr, a.end() };
    for (unsigned j = 0; j <= i; ++j)
      {
        if (!is_elf_type(mod(j).type))
          continue;
        Elf_image const &e = *mod(j).elf;
        unsigned const last = j == i ? s : e.num_segs;
        for (unsigned t = 0; t < last; ++t)
          {
            Segment const &b = e.segs[t];
            if (ra.overlaps(Range{ b.paddr, b.end() }))
              {
                put_range(fail_at(i) << "segment ", a.paddr, a.end()) << " overlaps ";
                put_module_name(_err, mod(j));
                put_range(_err << " segment ", b.paddr, b.end());
                return false;
              }
          }
      }
    return true;
  }

  // Descriptors and the root pager work in pages: two images must not share one.
  bool check_spans()
  {
    for (unsigned i = 0; i < _num; ++i)
      for (unsigned j = 0; j < i; ++j)
        if (is_elf_type(mod(i).type) && is_elf_type(mod(j).type)
            && span(i).overlaps(span(j)))
          {
            Range const a = span(i), b = span(j);
            put_range(fail_at(i) << "image ", a.start, a.end) << " overlaps the memory of ";
            put_module_name(_err, mod(j));
            put_range(_err << " ", b.start, b.end);
            return false;
          }
    return true;
  }

  // Is [addr, addr + size) inside one loaded segment of the kernel?
  bool in_kernel(uint32_t addr, uint32_t size) const
  {
    Elf_image const &e = *mod(_plan.order[0]).elf;
    for (unsigned s = 0; s < e.num_segs; ++s)
      if (Range{ e.segs[s].paddr, e.segs[s].end() }.contains(addr, uint64_t(addr) + size))
        return true;
    return false;
  }

  bool check_kernel()
  {
    unsigned const k = _plan.order[0];
    Elf_image const &e = *mod(k).elf;
    if (!e.has_kip)
      {
        fail_at(k) << "no program header of the kernel info page (type 0x10)";
        return false;
      }
    if (!e.has_options)
      {
        fail_at(k) << "no program header of the options block (type 0x11)";
        return false;
      }
    if (e.kip_paddr % Page || !in_kernel(e.kip_paddr, sizeof(Qb::Kip)))
      {
        fail_at(k) << "kernel info page at ";
        _err.hex(e.kip_paddr) << " is no page of its loaded segments";
        return false;
      }
    if (e.options_paddr % 8 || !in_kernel(e.options_paddr, sizeof(Kernel_options)))
      {
        fail_at(k) << "options block at ";
        _err.hex(e.options_paddr) << " lies outside its loaded segments";
        return false;
      }
    // The loader jumps there with the MMU off: it must be loaded code.
    if (!in_kernel(e.entry & ~1u, 4))
      {
        fail_at(k) << "entry ";
        _err.hex(e.entry) << " lies outside its loaded segments";
        return false;
      }
    _plan.kernel_entry = e.entry;
    _plan.kip = e.kip_paddr;
    _plan.options = e.options_paddr;
    return true;
  }

  // The kernel starts the root pager and the root task at their entries: an entry
  // outside the loaded code would fault or, as 0, read as "no root pager".
  bool check_entries()
  {
    for (unsigned n = 1; n < _plan.num_modules; ++n)
      {
        unsigned const i = _plan.order[n];
        if (!mod(i).elf || mod(i).elf->holds_virtual(mod(i).elf->entry & ~1u, 4))
          continue;
        fail_at(i) << "entry ";
        _err.hex(mod(i).elf->entry) << " lies outside its loaded segments";
        return false;
      }
    return true;
  }

  // The first free page above every loaded segment.
  uint64_t above_images() const
  {
    uint64_t top = 0;
    for (unsigned i = 0; i < _num; ++i)
      if (is_elf_type(mod(i).type) && mod(i).elf->high() > top)
        top = mod(i).elf->high();
    return page_up(top);
  }

  // Modules and boot information must lie in RAM and leave the loader alone.
  bool fits(uint64_t start, uint64_t end) const
  { return end <= _limit && _ram.holding(start, end); }

  void put_misfit(uint64_t start, uint64_t end)
  {
    put_range(_err << " ", start, end);
    if (end > _limit)
      {
        _err << " would pass ";
        _err.hex(_limit);
      }
    else
      _err << " lies outside RAM";
  }

  bool place_modules()
  {
    uint64_t cursor = above_images();
    for (unsigned n = 0; n < _plan.num_modules; ++n)
      {
        unsigned const i = _plan.order[n];
        Placement &p = _plan.mods[i];
        if (mod(i).type != Boot_module::File)
          {
            p.start = mod(i).elf->low();
            p.end = uint32_t(mod(i).elf->high());   // <= limit, checked
            continue;
          }
        uint64_t const end = cursor + mod(i).size;
        if (!fits(cursor, end))
          {
            fail_at(i) << "module";
            put_misfit(cursor, end);
            return false;
          }
        p.start = uint32_t(cursor);
        p.end = uint32_t(end);
        cursor = page_up(end);
      }
    _info_start = cursor;
    return true;
  }

  bool place_info()
  {
    uint64_t const start = _info_start;
    uint64_t const array = start + sizeof(Qb::Boot_info);
    uint64_t pos = array + uint64_t(_plan.num_modules) * sizeof(Qb::Boot_module);
    for (unsigned n = 0; n < _plan.num_modules; ++n)
      {
        unsigned const i = _plan.order[n];
        _plan.mods[i].cmdline = uint32_t(pos);
        pos += uint64_t(mod(i).cmdline_size) + 1;
      }
    uint64_t const end = page_up(pos);
    if (!fits(start, end))
      {
        _err << "boot information";
        put_misfit(start, end);
        return false;
      }
    _plan.info_start = uint32_t(start);
    _plan.module_array = uint32_t(array);
    _plan.info_end = uint32_t(end);
    return true;
  }

  void add_desc(uint64_t start, uint64_t end, uint32_t type, uint32_t rights = 0)
  {
    // Max_descs covers every bank, every module and the fixed entries.
    _plan.descs[_plan.num_descs++] = Mem_desc::make(uint32_t(start), uint32_t(end - 1), type,
                                                    false, rights);
  }

  int find_type(uint32_t t) const
  {
    for (unsigned n = 0; n < _plan.num_modules; ++n)
      if (mod(_plan.order[n]).type == t)
        return int(_plan.order[n]);
    return -1;
  }

  // RAM first, then what of it is taken, in the order the root pager walks them.
  bool list_descriptors()
  {
    for (unsigned r = 0; r < _ram.count; ++r)
      add_desc(_ram.ranges[r].start, _ram.ranges[r].end, Mem_desc::Conventional);

    Range const k = span(_plan.order[0]);
    add_desc(k.start, k.end, Mem_desc::Reserved);
    int const kalvo = find_type(Boot_module::Root_pager);
    if (kalvo >= 0)
      {
        Range const r = span(unsigned(kalvo));
        add_desc(r.start, r.end, Mem_desc::Reserved);
        _plan.kalvo_ip = mod(unsigned(kalvo)).elf->entry;
      }
    int const root = find_type(Boot_module::Root_task);
    if (root >= 0)
      {
        Range const r = span(unsigned(root));
        add_desc(r.start, r.end, Mem_desc::Bootloader, Rights_all);
        _plan.root_ip = mod(unsigned(root)).elf->entry;
      }
    for (unsigned n = 0; n < _plan.num_modules; ++n)
      {
        unsigned const i = _plan.order[n];
        Placement const &p = _plan.mods[i];
        if (mod(i).type == Boot_module::File && p.end > p.start)
          add_desc(p.start, page_up(p.end), Mem_desc::Bootloader, Rights_all);
      }
    add_desc(_plan.info_start, _plan.info_end, Mem_desc::Bootloader, Rights_all);
    return true;
  }

  Ram_map const &_ram;
  Module_in const *_mods;
  unsigned _num;
  uint32_t _limit;
  Plan &_plan;
  Text_buf &_err;
  uint64_t _info_start = 0;
};

} // namespace

void put_module_name(Text_buf &t, Module_in const &m)
{
  switch (m.type)
    {
    case Boot_module::Kernel: t << "kernel"; return;
    case Boot_module::Root_pager: t << "kalvo"; return;
    case Boot_module::Root_task: t << "roottask"; return;
    default: break;
    }
  uint32_t len = 0;
  while (len < m.cmdline_size && m.cmdline[len] != ' ')
    ++len;
  t.put(m.cmdline, len);
}

bool plan_boot(Ram_map const &ram, Module_in const *mods, unsigned num, uint32_t limit,
               Plan &plan, Text_buf &err)
{
  plan = Plan();
  return Planner(ram, mods, num, limit, plan, err).run();
}

} // namespace Boot
