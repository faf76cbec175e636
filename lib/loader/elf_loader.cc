#include "loader/elf_loader.h"
#include "qb/err.h"
#include "qb/start_records.h"
#include "sys/exceptions.h"
#include "sys/start_stack.h"
#include <optional>
#include <stdio.h>

namespace Ldr {

namespace {

enum : qb_umword_t { Page = 4096 };
typedef unsigned long long U64;
U64 const Addr_space_end = U64(1) << 32;

qb_umword_t page_trunc(qb_umword_t a) { return a & ~(Page - 1); }
U64 page_round(U64 a) { return (a + Page - 1) & ~U64(Page - 1); }

[[noreturn]] void malformed() { Qb::throw_error(-QB_EINVAL, Malformed_elf); }

// A temporary view of file bytes, removed when it goes out of scope.
class File_view
{
public:
  File_view(App_model &am, qb_cap_sel_t file, qb_umword_t size, qb_umword_t offset)
    : _am(am), _size(size),
      _addr(size ? static_cast<unsigned char const *>(am.attach_temporary(file, size, offset)) : nullptr)
  {}
  ~File_view()
  {
    if (_addr)
      _am.detach_temporary(_addr, _size);
  }
  File_view(File_view const &) = delete;
  File_view &operator=(File_view const &) = delete;

  unsigned char const *bytes() const { return _addr; }

private:
  App_model &_am;
  qb_umword_t _size;
  unsigned char const *_addr;
};

bool inside_file(U64 offset, U64 size, qb_umword_t file_size)
{ return offset + size <= file_size; }

bool is_pow2_or_zero(qb_umword_t v) { return (v & (v - 1)) == 0; }

unsigned log2_of(qb_umword_t v)
{
  unsigned l = 0;
  while (v > 1)
    {
      v >>= 1;
      ++l;
    }
  return l;
}

// The fields of one program header that the loader reads or acts on must describe
// bytes inside the file and addresses inside the address space.
void check_phdr(Elf32_phdr const &ph, qb_umword_t file_size)
{
  bool const read_from_file = ph.type == Elf32_phdr::Pt_load || ph.type == Elf32_phdr::Pt_interp
                              || ph.type == QB_AUX;
  if (read_from_file && !inside_file(ph.offset, ph.filesz, file_size))
    malformed();
  if (ph.type != Elf32_phdr::Pt_load)
    return;
  if (ph.filesz > ph.memsz || !is_pow2_or_zero(ph.align))
    malformed();
  if (U64(ph.paddr) + ph.memsz > Addr_space_end)
    malformed();
}

// The file header and program headers of an image, checked and attached.
class Image
{
public:
  Image(App_model &am, qb_cap_sel_t file) : _am(am), _file(file), _size(am.ds_size(file))
  {
    qb_umword_t const first = _size < Page ? _size : qb_umword_t(Page);
    _head.emplace(am, file, qb_umword_t(page_round(first)), 0);
  }

  // False for a file that is no accepted ELF file; raises for a malformed one.
  bool open()
  {
    if (_size < sizeof(Elf32_ehdr))
      return false;
    _eh = reinterpret_cast<Elf32_ehdr const *>(_head->bytes());
    if (!_eh->is_accepted())
      return false;
    if (_eh->phnum && (_eh->phentsize != sizeof(Elf32_phdr) || _eh->phoff % 4))
      malformed();
    U64 const table = U64(_eh->phnum) * sizeof(Elf32_phdr);
    if (!inside_file(_eh->phoff, table, _size))
      malformed();
    if (_eh->phoff + table <= Page)
      _ph = reinterpret_cast<Elf32_phdr const *>(_head->bytes() + _eh->phoff);
    else
      {
        _table.emplace(_am, _file, qb_umword_t(table), _eh->phoff);
        _ph = reinterpret_cast<Elf32_phdr const *>(_table->bytes());
      }
    for (unsigned i = 0; i < _eh->phnum; ++i)
      check_phdr(_ph[i], _size);
    return true;
  }

  Elf32_ehdr const &eh() const { return *_eh; }
  Elf32_phdr const *ph() const { return _ph; }
  unsigned num() const { return _eh->phnum; }

  // [lowest, end) of the PT_LOAD segments in whole pages, and their largest alignment.
  void load_range(qb_addr_t *lo, U64 *end, qb_umword_t *max_align) const
  {
    *lo = ~qb_addr_t(0);
    *end = 0;
    *max_align = Page;
    for (unsigned i = 0; i < num(); ++i)
      {
        Elf32_phdr const &p = _ph[i];
        if (p.type != Elf32_phdr::Pt_load)
          continue;
        if (page_trunc(p.paddr) < *lo)
          *lo = page_trunc(p.paddr);
        if (page_round(U64(p.paddr) + p.memsz) > *end)
          *end = page_round(U64(p.paddr) + p.memsz);
        if (p.align > *max_align)
          *max_align = p.align;
      }
    if (*end == 0)
      malformed();            // nothing to load
  }

private:
  App_model &_am;
  qb_cap_sel_t _file;
  qb_umword_t _size;
  std::optional<File_view> _head;
  std::optional<File_view> _table;
  Elf32_ehdr const *_eh = nullptr;
  Elf32_phdr const *_ph = nullptr;
};

// Reads the ".rotavo_elf_aux" records of one segment; raises on a malformed one.
Tavo::Elf_aux_values read_aux(App_model &am, qb_cap_sel_t file, Elf32_phdr const &ph)
{
  File_view v(am, file, ph.filesz, ph.offset);
  Tavo::Elf_aux_values vals;
  if (Tavo::read_elf_aux(v.bytes(), ph.filesz, &vals) == 0)
    return vals;
  // Tell the refused flags apart from a broken record: a sequence that breaks before
  // or without its flags record has a malformed record.
  unsigned at = 0;
  while (at + 12 <= ph.filesz)
    {
      qb_umword_t w[3];
      __builtin_memcpy(w, v.bytes() + at, sizeof(w));
      if (w[0] == Tavo::Elf_aux::End || w[1] < 8 || w[1] % 4 || w[1] > ph.filesz - at)
        break;
      if (w[0] == Tavo::Elf_aux::Ex_regs_flags
          && (w[2] & ~qb_umword_t(Tavo::Elf_aux::Ex_regs_flags_allowed)))
        Qb::throw_error(-QB_EINVAL, Bad_ex_regs_flags);
      at += w[1];
    }
  malformed();
}

void check_elf(Image &img, Qb::Dbg const &dbg)
{
  if (img.open())
    return;
  if (dbg.is_active())
    dbg.printf("file is not an ELF binary\n");
  Qb::throw_error(-QB_EINVAL, Not_elf);
}

} // namespace

char const *phdr_type_name(qb_umword_t type)
{
  static char const *const low[] = { "NULL", "LOAD", "DYNAMIC", "INTERP", "NOTE",
                                     "SHLIB", "PHDR", "TLS", "NUM" };
  if (type < sizeof(low) / sizeof(low[0]))
    return low[type];
  switch (type)
    {
    case QB_STACK: return "QB_STACK";
    case QB_AUX: return "QB_AUX";
    case 0x6474e550: return "GNU_EH_FRAME";
    case 0x6474e551: return "GNU_STACK";
    case 0x6474e552: return "GNU_RELRO";
    default: return nullptr;
    }
}

void Elf_loader::print_phdrs(Qb::Dbg const &dbg, Elf32_phdr const *ph, unsigned num)
{
  if (!dbg.is_active())
    return;
  dbg.printf("  PHDRs: type  offset\tpaddr\tvaddr\tfilesz\tmemsz\trights\n");
  for (unsigned i = 0; i < num; ++i)
    {
      Elf32_phdr const &p = ph[i];
      char type[24];
      if (char const *n = phdr_type_name(p.type))
        snprintf(type, sizeof(type), "   [%-12s]", n);
      else
        snprintf(type, sizeof(type), "   [%12lx]", static_cast<unsigned long>(p.type));
      dbg.printf("%s 0x%lx\t0x%lx\t0x%lx\t0x%lx\t0x%lx\t%c%c%c\n", type,
                 static_cast<unsigned long>(p.offset), static_cast<unsigned long>(p.paddr),
                 static_cast<unsigned long>(p.vaddr), static_cast<unsigned long>(p.filesz),
                 static_cast<unsigned long>(p.memsz), (p.flags & Elf32_phdr::Pf_r) ? 'r' : '-',
                 (p.flags & Elf32_phdr::Pf_w) ? 'w' : '-', (p.flags & Elf32_phdr::Pf_x) ? 'x' : '-');
    }
}

void Elf_loader::read_infos(App_model &am, qb_cap_sel_t file, Qb::Dbg const &dbg)
{
  Image img(am, file);
  if (!img.open())
    Qb::throw_error(-QB_EINVAL, Not_elf);

  Tavo::Elf_aux_values wish;
  wish.kip_addr = am.prog_info.kip;
  for (unsigned i = 0; i < img.num(); ++i)
    {
      Elf32_phdr const &p = img.ph()[i];
      if (p.type != QB_AUX || !p.filesz)
        continue;
      Tavo::Elf_aux_values const v = read_aux(am, file, p);
      Tavo::Elf_aux_values const defaults{};
      if (v.stack_size != defaults.stack_size)
        wish.stack_size = v.stack_size;
      if (v.stack_addr != defaults.stack_addr)
        wish.stack_addr = v.stack_addr;
      if (v.has_kip_addr)
        wish.kip_addr = v.kip_addr;
      if (v.ex_regs_flags != defaults.ex_regs_flags)
        wish.ex_regs_flags = v.ex_regs_flags;
    }
  // A stack that would run past the end of the address space has no top.
  if (U64(wish.stack_addr) + wish.stack_size > Addr_space_end || !wish.stack_size)
    malformed();

  Prog_start_info &pi = am.prog_info;
  pi.kip = wish.kip_addr;
  pi.stack_size = wish.stack_size;
  pi.stack_top = wish.stack_addr + wish.stack_size;
  pi.ex_regs_flags = wish.ex_regs_flags;

  if (dbg.is_active())
    dbg.printf("  STACK: %lx (%zx)    KIP: %lx\n", static_cast<unsigned long>(wish.stack_addr),
               static_cast<size_t>(wish.stack_size), static_cast<unsigned long>(wish.kip_addr));
  print_phdrs(dbg, img.ph(), img.num());
}

void Elf_loader::load_prog(App_model &am, qb_cap_sel_t file, char const *name, Qb::Dbg const &dbg)
{
  struct Ref
  {
    App_model &am;
    qb_cap_sel_t cap;
    ~Ref() { am.release_ref(cap); }
  };
  am.take_ref(file);
  Ref ref{ am, file };
  load(am, file, name, nullptr, false, dbg);
}

void Elf_loader::load(App_model &am, qb_cap_sel_t file, char const *name, qb_addr_t *base,
                      bool interp, Qb::Dbg const &dbg)
{
  Image img(am, file);
  check_elf(img, dbg);
  Elf32_ehdr const &eh = img.eh();

  char interp_path[100];
  interp_path[0] = 0;
  bool has_phdr = false;
  qb_addr_t phdr_addr = 0;
  for (unsigned i = 0; i < img.num(); ++i)
    {
      Elf32_phdr const &p = img.ph()[i];
      if (p.type == Elf32_phdr::Pt_interp && p.filesz)
        {
          File_view v(am, file, p.filesz, p.offset);
          unsigned n = 0;
          while (n < p.filesz && n < sizeof(interp_path) - 1 && v.bytes()[n])
            {
              interp_path[n] = char(v.bytes()[n]);
              ++n;
            }
          interp_path[n] = 0;
        }
      else if (p.type == Elf32_phdr::Pt_phdr)
        {
          has_phdr = true;
          phdr_addr = p.paddr;
        }
    }
  // Without a PT_PHDR header the program headers are still found when a loaded
  // segment holds them: the C library's start-up needs them for its TLS template.
  if (!has_phdr)
    for (unsigned i = 0; i < img.num(); ++i)
      {
        Elf32_phdr const &p = img.ph()[i];
        if (p.type == Elf32_phdr::Pt_load && eh.phoff >= p.offset
            && U64(eh.phoff) + U64(eh.phnum) * sizeof(Elf32_phdr) <= U64(p.offset) + p.filesz)
          {
            has_phdr = true;
            phdr_addr = p.paddr + (eh.phoff - p.offset);
            break;
          }
      }

  Segment_place place{ 0, 0 };
  Prog_start_info &pi = am.prog_info;
  if (base && eh.is_dyn())
    {
      if (dbg.is_active())
        dbg.printf("  relocate PIC/PIE binary\n");
      qb_addr_t lo;
      U64 end;
      qb_umword_t align;
      img.load_range(&lo, &end, &align);
      if (dbg.is_active())
        dbg.printf("   all PHDRs: [0x%lx-0x%lx] base=%lx\n", static_cast<unsigned long>(lo),
                   static_cast<unsigned long>(end), static_cast<unsigned long>(*base));
      qb_addr_t area = *base + lo;
      if (long r = am.reserve_prog_area(&area, qb_umword_t(end - lo), App_model::Search_addr, 21))
        Qb::throw_error(r, Reserve_pie_failed);
      place.reloc = area - lo;
      if (dbg.is_active())
        dbg.printf("   relocate to 0x%lx\n", static_cast<unsigned long>(area));
      print_phdrs(dbg, img.ph(), img.num());
      *base = place.reloc;
      place.flags = App_model::In_area;
    }
  else if (pi.base != Prog_start_info::Base_as_linked && eh.is_dyn())
    {
      if (pi.base == Prog_start_info::Base_anywhere)
        {
          qb_addr_t lo;
          U64 end;
          qb_umword_t align;
          img.load_range(&lo, &end, &align);
          qb_addr_t area = Pie_search_start;
          if (long r = am.reserve_prog_area(&area, qb_umword_t(end - lo), App_model::Search_addr,
                                            (unsigned char)log2_of(align)))
            Qb::throw_error(r, Reserve_pie_failed);
          place.reloc = area - lo;
          place.flags = App_model::In_area;
        }
      else
        place.reloc = pi.base;
      if (place.reloc && dbg.is_active())
        dbg.printf("  relocate PIC/PIE binary by %lx\n", static_cast<unsigned long>(place.reloc));
    }

  for (unsigned i = 0; i < img.num(); ++i)
    load_segment(am, file, name, img.ph()[i], place, dbg);

  for (unsigned i = 0; i < img.num(); ++i)
    {
      Elf32_phdr const &p = img.ph()[i];
      if (p.type != QB_AUX || !p.filesz)
        continue;
      Tavo::Elf_aux_values const v = read_aux(am, file, p);
      for (unsigned r = 0; r < v.num_ranges; ++r)
        {
          qb_addr_t start = v.range_start[r];
          U64 const size = U64(v.range_end[r]) - start + 1;
          if (v.range_end[r] < start || size >= Addr_space_end)
            malformed();
          if (long e = am.reserve_prog_area(&start, qb_umword_t(size), 0, 0))
            Qb::throw_error(e);
        }
    }

  pi.start = place.reloc + eh.entry;
  if (!interp)
    {
      if (has_phdr)
        {
          pi.phdrs = place.reloc + phdr_addr;
          pi.num_phdrs = img.num();
        }
      if (interp_path[0])
        {
          if (dbg.is_active())
            dbg.printf("  dynamically linked executable, load interpreter '%s'\n", interp_path);
          qb_cap_sel_t const ifile = am.open_file(interp_path);
          qb_addr_t ibase = Interp_base;
          load(am, ifile, interp_path, &ibase, true, dbg);
          am.release_ref(ifile);
          pi.entry = place.reloc + eh.entry;
          pi.interp_base = ibase;
        }
    }
  if (dbg.is_active())
    dbg.printf(" done...\n");
}

void Elf_loader::load_segment(App_model &am, qb_cap_sel_t file, char const *name,
                              Elf32_phdr const &ph, Segment_place const &place, Qb::Dbg const &dbg)
{
  if (ph.type != Elf32_phdr::Pt_load || !ph.memsz)
    return;
  qb_umword_t const page_offs = ph.paddr % Page;
  if (ph.filesz && ph.offset % Page != page_offs)
    {
      if (dbg.is_active())
        dbg.printf("malformed ELF file, file offset and paddr mismatch\n");
      malformed();
    }
  U64 const dest = U64(page_trunc(ph.paddr)) + place.reloc;
  U64 const size = page_round(U64(ph.memsz) + page_offs);
  // A relocation that moves the segment past the end of the address space.
  if (dest + size > Addr_space_end)
    malformed();
  qb_umword_t const file_offs = page_trunc(ph.offset);
  qb_umword_t flags = place.flags;
  if (ph.flags & Elf32_phdr::Pf_r)
    flags |= App_model::Readable;
  if (ph.flags & Elf32_phdr::Pf_x)
    flags |= App_model::Executable;

  bool const writable = ph.flags & Elf32_phdr::Pf_w;
  if (!writable && ph.memsz <= ph.filesz && !am.all_segs_cow())
    {
      am.attach_to_prog(qb_addr_t(dest), qb_umword_t(size), file, file_offs, flags, name, 0,
                        file_offs, Attach_segment_failed);
      return;
    }
  if (writable || am.all_segs_cow())
    flags |= App_model::Writable;
  qb_cap_sel_t const ds = am.alloc_ds(qb_umword_t(size));
  if (ph.filesz)
    am.copy_ds(ds, 0, file, file_offs, ph.filesz + page_offs);
  am.attach_to_prog(qb_addr_t(dest), qb_umword_t(size), ds, 0, flags, name, 0, file_offs,
                    Attach_segment_failed);
}

} // namespace Ldr
