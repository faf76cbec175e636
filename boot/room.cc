#include "room.h"
#include "layout.h"
#include "loader.h"

namespace Boot {

namespace {

enum : uint32_t { Mib = 1u << 20 };

uint32_t mib_up(uint64_t bytes) { return uint32_t((bytes + Mib - 1) / Mib); }

} // namespace

uint64_t loader_top(uint32_t image_size)
{
  return ((uint64_t(Loader_base) + image_size + 15) & ~uint64_t(15)) + BOOT_STACK_SIZE;
}

bool check_room(Ram_map const &ram, uint32_t image_size, Text_buf &err)
{
  uint64_t const top = loader_top(image_size);
  if (ram.holding(Loader_base, top))
    return true;
  // The loader's address is fixed: say how much RAM from the usual start it takes.
  uint64_t const start = Ram_map::Default_start;
  Range const *bank = ram.holding(start, start + 1);
  err << "not enough RAM: the image needs ";
  err.dec(mib_up(top - start)) << " MiB from ";
  err.hex(start) << " (up to ";
  err.hex(top) << "), the board has ";
  if (bank)
    err.dec(uint32_t((bank->end - start) / Mib)) << " MiB there";
  else
    err << "none there";
  return false;
}

} // namespace Boot
