#include "platform/kmem/kmem_image.h"
#include "platform/kassert.h"
#include "platform/kmem.h"
#include "platform/kmem/kernel_page_table.h"

namespace {
Unsigned64 image_start = 1, image_end = 0;
}

namespace Kmem {

void register_image_region(uint64_t const *boot_l2, Address end)
{
  kassert(end > Image_base);
  Address blocks_end = (end + Superpage_size - 1) & ~Address(Superpage_size - 1);
  Unsigned64 first = 0;
  for (Address va = Image_base; va < blocks_end; va += Superpage_size)
    {
      Kernel_page_table::Pte pte(const_cast<uint64_t *>(&boot_l2[va >> Superpage_shift]), 1);
      kassert(pte.is_valid());
      Unsigned64 phys = pte.value() & Kernel_page_table::Addr_mask & ~Unsigned64(Superpage_size - 1);
      if (va == Image_base)
        first = phys;
      else
        kassert(phys == first + (va - Image_base));   // the stub maps the image in one run
    }
  int added = add_region(first, Image_base, blocks_end - Image_base);
  kassert(added);
  image_start = first;
  image_end = first + (end - Image_base) - 1;
}

Unsigned64 image_phys_start() { return image_start; }
Unsigned64 image_phys_end() { return image_end; }

}
