// The ELF files behind the addresses of crashed programs: opened by name, mapped whole
// and kept, so that later backtraces of the same program need no file access. A file
// is kept only when its headers and every table the service reads lie inside it.
#pragma once

#include <cstddef>
#include <cstdint>

struct backtrace_state;

namespace Bt {

struct Elf_image {
  Elf_image *next = nullptr;
  const unsigned char *image = nullptr;
  size_t size = 0;
  char name[256] = {};
  backtrace_state *state = nullptr;  // the line reader, made on first use
  bool state_failed = false;

  // The link address at which a region backed from map_offset starts: the loader backs
  // a segment from its file offset rounded down to the page and places it at its
  // physical address rounded the same way. Where two segments share a file page, the
  // one that holds the address at offset `into` of the region wins. 0: none.
  uint32_t load_address(uint32_t map_offset, uint32_t into) const;
  // A section's bytes by name, or null (and size 0) when absent.
  const unsigned char *section(const char *name, size_t *len) const;
};

class Elf_image_cache {
public:
  // The file system the cache reads through (the service's own; a test's on the host).
  struct Files {
    virtual ~Files() = default;
    // Maps the whole file read-only; null when it cannot be opened or mapped.
    virtual const unsigned char *map(const char *name, size_t *size) = 0;
    virtual void unmap(const unsigned char *image, size_t size) = 0;
  };

  static constexpr unsigned Max_images = 16;
  static constexpr size_t Max_bytes = 32u << 20;

  // prefix: the only directory files are taken from (outside input names them).
  Elf_image_cache(Files &files, const char *prefix) : _files(files), _prefix(prefix) {}
  ~Elf_image_cache();

  // The image of the file, mapped on first use; null when it is no sound 32-bit ELF
  // file, lies outside the prefix or does not fit the cache's bounds.
  Elf_image *lookup(const char *name);

  // A sound 32-bit little-endian ARM ELF file whose headers, program headers, section
  // headers and sections all lie inside [image, image + size).
  static bool valid(const unsigned char *image, size_t size);

  unsigned count() const { return _count; }

private:
  bool name_allowed(const char *name) const;
  void evict_oldest();

  Files &_files;
  const char *_prefix;
  Elf_image *_head = nullptr;
  unsigned _count = 0;
  size_t _bytes = 0;
};

}  // namespace Bt
