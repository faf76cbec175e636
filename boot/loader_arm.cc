// The loader's C entries on the board: check the RAM before the image moves, then
// load and hand over. The whole loader is built position-independent, so that the
// first runs where the previous stage put the image; until the move it must not
// touch a global variable (their addresses are the linked ones).
#include "layout.h"
#include "loader.h"
#include "room.h"
#include "uart.h"

using namespace Boot;

extern "C" [[noreturn]] void enter_kernel(uint32_t entry);
extern "C" [[noreturn]] void boot_main(uint32_t atags, uint32_t image_size);
extern "C" void boot_check_ram(uint32_t atags, uint32_t image_size);

namespace {

enum : uint32_t { Mode_mask = 0x1f, Mode_hyp = 0x1a };

// Physical memory as it is with the MMU off, limited to the RAM.
class Identity_mem final : public Phys_mem
{
public:
  explicit Identity_mem(Ram_map const &ram) : _ram(ram) {}

  uint8_t *at(uint32_t paddr, uint32_t size) override
  {
    if (!_ram.holding(paddr, uint64_t(paddr) + size))
      return nullptr;
    return reinterpret_cast<uint8_t *>(paddr);
  }

private:
  Ram_map const &_ram;
};

[[noreturn]] void stop(Text_buf const &msg)
{
  uart_puts("boot: ");
  uart_puts(msg.c_str());
  uart_puts("\n");
  for (;;)
    asm volatile ("wfi");
}

uint32_t cpsr()
{
  uint32_t v;
  asm volatile ("mrs %0, cpsr" : "=r"(v));
  return v;
}

// The previous stage's tags lie low in the first RAM bank; anything else is no ATAG
// list, and reading it could fault.
void find_ram(uint32_t atags, Ram_map &ram)
{
  uint32_t const lo = Ram_map::Default_start, hi = Ram_map::Default_start + 0x10000;
  if (atags % 4 == 0 && atags >= lo && atags < hi
      && ram_from_atags(reinterpret_cast<uint32_t const *>(atags), (hi - atags) / 4, ram)
      && ram.count > 0)
    return;
  ram.set_default();
}

} // namespace

// Returns when the RAM holds the image where it is about to be moved; stops otherwise,
// before anything is written there.
extern "C" void boot_check_ram(uint32_t atags, uint32_t image_size)
{
  Ram_map ram;
  find_ram(atags, ram);
  Text_buf err;
  if (!check_room(ram, image_size, err))
    stop(err);
}

extern "C" void boot_main(uint32_t atags, uint32_t image_size)
{
  Text_buf err;
  uint32_t const mode = cpsr();
  // The kernel starts in hyp mode; entered in any other, we cannot give it that.
  if ((mode & Mode_mask) != Mode_hyp)
    {
      err << "not entered in hyp mode (cpsr ";
      err.hex(mode) << ")";
      stop(err);
    }

  Ram_map ram;
  find_ram(atags, ram);
  if (!check_room(ram, image_size, err))
    stop(err);

  Identity_mem mem(ram);
  uint32_t entry = 0;
  if (!load_image(reinterpret_cast<uint8_t const *>(Loader_base), image_size, ram,
                  Loader_base, mem, entry, err))
    stop(err);
  enter_kernel(entry);
}
