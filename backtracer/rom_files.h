// The ELF files of crashed programs, read through the service's own "rom" name space
// and mapped whole and read-only into its region map.
#pragma once

#include "elf_image_cache.h"

namespace Bt {

class Rom_files : public Elf_image_cache::Files
{
public:
  const unsigned char *map(const char *name, size_t *size) override;
  void unmap(const unsigned char *image, size_t size) override;
};

}  // namespace Bt
