#include "elf_image_cache.h"

#include <cstring>
#include <elf.h>
#include <new>

namespace Bt {

namespace {

template <typename T> const T *at(const unsigned char *image, uint32_t off) {
  return reinterpret_cast<const T *>(image + off);
}

// [off, off + len) inside a file of the given size, without wrapping.
bool inside(uint64_t off, uint64_t len, size_t size) { return off <= size && len <= size - off; }

const Elf32_Ehdr *header(const unsigned char *image) { return at<Elf32_Ehdr>(image, 0); }

}  // namespace

bool Elf_image_cache::valid(const unsigned char *image, size_t size) {
  if (!image || size < sizeof(Elf32_Ehdr))
    return false;
  const Elf32_Ehdr *eh = header(image);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS32 ||
      eh->e_ident[EI_DATA] != ELFDATA2LSB || eh->e_ident[EI_VERSION] != EV_CURRENT ||
      eh->e_machine != EM_ARM)
    return false;
  if (eh->e_phnum && (eh->e_phentsize != sizeof(Elf32_Phdr) ||
                      !inside(eh->e_phoff, uint64_t(eh->e_phnum) * sizeof(Elf32_Phdr), size)))
    return false;
  if (!eh->e_shnum)
    return true;
  if (eh->e_shentsize != sizeof(Elf32_Shdr) ||
      !inside(eh->e_shoff, uint64_t(eh->e_shnum) * sizeof(Elf32_Shdr), size) ||
      eh->e_shstrndx >= eh->e_shnum)
    return false;
  const Elf32_Shdr *sh = at<Elf32_Shdr>(image, eh->e_shoff);
  for (unsigned i = 0; i < eh->e_shnum; ++i)
    if (sh[i].sh_type != SHT_NOBITS && !inside(sh[i].sh_offset, sh[i].sh_size, size))
      return false;
  const Elf32_Shdr &names = sh[eh->e_shstrndx];
  if (names.sh_type == SHT_NOBITS || names.sh_size == 0 ||
      image[names.sh_offset + names.sh_size - 1] != '\0')
    return false;
  for (unsigned i = 0; i < eh->e_shnum; ++i)
    if (sh[i].sh_name >= names.sh_size)
      return false;
  return true;
}

uint32_t Elf_image::load_address(uint32_t map_offset, uint32_t into) const {
  const Elf32_Ehdr *eh = header(image);
  const Elf32_Phdr *ph = at<Elf32_Phdr>(image, eh->e_phoff);
  uint32_t first = 0;
  bool found = false;
  for (unsigned i = 0; i < eh->e_phnum; ++i) {
    if (ph[i].p_type != PT_LOAD)
      continue;
    uint32_t page_off = ph[i].p_offset & ~0xfffu;
    if (page_off != (map_offset & ~0xfffu))
      continue;
    uint32_t start = ph[i].p_paddr - (ph[i].p_offset - page_off);
    uint32_t link = start + into;
    if (link >= ph[i].p_paddr && link - ph[i].p_paddr < ph[i].p_memsz)
      return start;
    if (!found)
      first = start;
    found = true;
  }
  return first;
}

const unsigned char *Elf_image::section(const char *want, size_t *len) const {
  *len = 0;
  const Elf32_Ehdr *eh = header(image);
  if (!eh->e_shnum)
    return nullptr;
  const Elf32_Shdr *sh = at<Elf32_Shdr>(image, eh->e_shoff);
  const char *names = reinterpret_cast<const char *>(image + sh[eh->e_shstrndx].sh_offset);
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type == SHT_NOBITS || std::strcmp(names + sh[i].sh_name, want) != 0)
      continue;
    *len = sh[i].sh_size;
    return image + sh[i].sh_offset;
  }
  return nullptr;
}

Elf_image_cache::~Elf_image_cache() {
  while (_head) {
    Elf_image *e = _head;
    _head = e->next;
    _files.unmap(e->image, e->size);
    delete e;
  }
}

bool Elf_image_cache::name_allowed(const char *name) const {
  size_t n = std::strlen(_prefix);
  if (std::strncmp(name, _prefix, n) != 0 || std::strlen(name) > 255 || name[n] == '\0')
    return false;
  // No way out of the directory.
  for (const char *p = name + n; *p; ) {
    const char *slash = std::strchr(p, '/');
    size_t part = slash ? size_t(slash - p) : std::strlen(p);
    if ((part == 2 && p[0] == '.' && p[1] == '.') || part == 0)
      return false;
    p += part + (slash ? 1 : 0);
  }
  return true;
}

void Elf_image_cache::evict_oldest() {
  Elf_image **link = &_head;
  while ((*link)->next)
    link = &(*link)->next;
  Elf_image *e = *link;
  *link = nullptr;
  _files.unmap(e->image, e->size);
  _bytes -= e->size;
  --_count;
  delete e;
}

Elf_image *Elf_image_cache::lookup(const char *name) {
  for (Elf_image *e = _head; e; e = e->next)
    if (std::strcmp(e->name, name) == 0)
      return e;
  if (!name_allowed(name))
    return nullptr;
  size_t size = 0;
  const unsigned char *image = _files.map(name, &size);
  if (!image)
    return nullptr;
  if (!valid(image, size) || size > Max_bytes) {
    _files.unmap(image, size);
    return nullptr;
  }
  Elf_image *e = new (std::nothrow) Elf_image;
  if (!e) {
    _files.unmap(image, size);
    return nullptr;
  }
  while (_head && (_count >= Max_images || _bytes + size > Max_bytes))
    evict_oldest();
  e->image = image;
  e->size = size;
  std::strncpy(e->name, name, sizeof(e->name) - 1);
  e->next = _head;
  _head = e;
  ++_count;
  _bytes += size;
  return e;
}

}  // namespace Bt
