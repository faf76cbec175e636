#include "elf_image.h"
#include "libc.h"

namespace Boot {

namespace {

struct Ehdr
{
  uint8_t ident[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint32_t entry;
  uint32_t phoff;
  uint32_t shoff;
  uint32_t flags;
  uint16_t ehsize;
  uint16_t phentsize;
  uint16_t phnum;
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};
static_assert(sizeof(Ehdr) == 52);

struct Phdr
{
  uint32_t type;
  uint32_t offset;
  uint32_t vaddr;
  uint32_t paddr;
  uint32_t filesz;
  uint32_t memsz;
  uint32_t flags;
  uint32_t align;
};
static_assert(sizeof(Phdr) == 32);

enum : uint16_t { Et_exec = 2, Et_dyn = 3, Em_arm = 40 };

bool fail(Text_buf &err, char const *what)
{
  err << what;
  return false;
}

} // namespace

uint32_t Elf_image::low() const
{
  uint32_t l = segs[0].paddr;
  for (unsigned i = 1; i < num_segs; ++i)
    if (segs[i].paddr < l)
      l = segs[i].paddr;
  return l;
}

uint64_t Elf_image::high() const
{
  uint64_t h = 0;
  for (unsigned i = 0; i < num_segs; ++i)
    if (segs[i].end() > h)
      h = segs[i].end();
  return h;
}

bool Elf_image::holds_virtual(uint32_t vaddr, uint32_t size) const
{
  for (unsigned i = 0; i < num_segs; ++i)
    if (segs[i].vaddr <= vaddr && uint64_t(vaddr) + size <= uint64_t(segs[i].vaddr) + segs[i].memsz)
      return true;
  return false;
}

bool parse_elf(uint8_t const *file, uint32_t size, Elf_image &img, Text_buf &err)
{
  img = Elf_image();
  Ehdr eh;
  if (size < sizeof(eh))
    return fail(err, "not an ELF file (too short)");
  // The file may sit at any alignment: copy the headers out instead of casting.
  memcpy(&eh, file, sizeof(eh));
  if (eh.ident[0] != 0x7f || eh.ident[1] != 'E' || eh.ident[2] != 'L' || eh.ident[3] != 'F')
    return fail(err, "not an ELF file");
  if (eh.ident[4] != 1 || eh.ident[5] != 1 || eh.machine != Em_arm)
    return fail(err, "not a 32-bit little-endian ARM ELF file");
  if (eh.type != Et_exec && eh.type != Et_dyn)
    return fail(err, "not an ELF executable");
  if (eh.phentsize != sizeof(Phdr) || eh.phnum == 0)
    return fail(err, "no program headers");
  if (uint64_t(eh.phoff) + uint64_t(eh.phnum) * sizeof(Phdr) > size)
    return fail(err, "program headers lie outside the file");

  img.entry = eh.entry;
  for (unsigned i = 0; i < eh.phnum; ++i)
    {
      Phdr ph;
      memcpy(&ph, file + eh.phoff + i * sizeof(Phdr), sizeof(ph));
      switch (ph.type)
        {
        case Elf_image::Pt_load:
          if (ph.memsz == 0)
            break;
          if (ph.filesz > ph.memsz)
            return fail(err, "segment with more file than memory bytes");
          if (uint64_t(ph.offset) + ph.filesz > size)
            return fail(err, "segment bytes lie outside the file");
          if (uint64_t(ph.paddr) + ph.memsz > (uint64_t(1) << 32))
            return fail(err, "segment wraps past 4 GiB");
          if (img.num_segs == Elf_image::Max_segments)
            return fail(err, "too many loadable segments");
          img.segs[img.num_segs++] = Segment{ ph.paddr, ph.memsz, ph.filesz, ph.offset,
                                                    ph.vaddr };
          break;
        case Elf_image::Pt_kip:
          if (img.has_kip)
            return fail(err, "two kernel info page headers");
          img.has_kip = true;
          img.kip_paddr = ph.paddr;
          break;
        case Elf_image::Pt_koptions:
          if (img.has_options)
            return fail(err, "two options block headers");
          img.has_options = true;
          img.options_paddr = ph.paddr;
          break;
        default:
          break;
        }
    }
  if (img.num_segs == 0)
    return fail(err, "nothing to load");
  return true;
}

} // namespace Boot
