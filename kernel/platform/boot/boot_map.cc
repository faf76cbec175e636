#include "platform/boot/boot_map.h"

// Runs with the MMU off from the boot segment: no globals, no library calls.
#define BOOT_TEXT [[gnu::section(".boot.text")]]

using namespace Boot_map;

BOOT_TEXT void boot_write_l1(uint64_t *l1, uint64_t const *l2_phys)
{
  for (unsigned i = 0; i < 4; ++i)
    l1[i] = uint64_t(uint32_t(uintptr_t(l2_phys + 512 * i))) | 3;
}

namespace {
BOOT_TEXT void map_block(uint64_t *l2, uint32_t virt, uint32_t phys)
{
  l2[virt >> Block_shift] = uint64_t(phys) | Block_attrs;
}
}

BOOT_TEXT void boot_map_ram(Qb::Kip *kip, uint64_t *l2)
{
  uint32_t count = kip->mem_info_count;
  uint32_t offset = kip->mem_info_offset;
  // The slot count and offset come from the boot loader: stay inside the page.
  if (offset < Qb::Kip::Mem_desc_offset || offset >= sizeof(Qb::Kip))
    return;
  if (count > (sizeof(Qb::Kip) - offset) / sizeof(Qb::Mem_desc))
    count = (sizeof(Qb::Kip) - offset) / sizeof(Qb::Mem_desc);

  Qb::Mem_desc *d = reinterpret_cast<Qb::Mem_desc *>(reinterpret_cast<char *>(kip) + offset);
  for (uint32_t i = 0; i < count; ++i)
    {
      if (d[i].type() == Qb::Mem_desc::Undefined)
        continue;
      if (d[i].degenerate())
        {
          d[i].set_type(Qb::Mem_desc::Undefined);
          continue;
        }
      if (d[i].type() != Qb::Mem_desc::Conventional || d[i].is_virtual())
        continue;
      // 64-bit so that a range ending at 0xffffffff ends the loop.
      uint64_t end = uint64_t(d[i].end()) + 1;
      if (end > Identity_limit)
        end = Identity_limit;
      for (uint64_t b = d[i].start() & ~uint64_t(Block_size - 1); b < end; b += Block_size)
        map_block(l2, uint32_t(b), uint32_t(b));
    }
}

BOOT_TEXT void boot_map_kernel(uint64_t *l2, uint32_t kip_phys, uint32_t image_end_phys)
{
  uint64_t start = kip_phys & ~uint64_t(Block_size - 1);
  uint64_t end = (uint64_t(image_end_phys) + Block_size - 1) & ~uint64_t(Block_size - 1);
  uint32_t virt = Kernel_virt;
  for (uint64_t p = start; p < end; p += Block_size, virt += Block_size)
    map_block(l2, virt, uint32_t(p));
}

