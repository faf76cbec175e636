#pragma once
// What the framebuffer takes from the boot loader's VBE controller and mode blocks:
// the screen, its pixel layout and where the video memory lies.
#include <stddef.h>
#include <stdint.h>

namespace Vum {

struct Vbe_pixel_layout
{
  uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos, rsvd_size, rsvd_pos;
};

struct Vbe_screen
{
  uint32_t width, height, bytes_per_line;
  uint8_t bytes_per_pixel;
  Vbe_pixel_layout layout;
  uint64_t phys_base;
  uint32_t total_memory_64k; // the controller's count of 64-KiB blocks
  uint32_t fb_offset;        // phys_base modulo 2 MiB
  uint64_t window_size;      // (offset + total memory) rounded up to 2 MiB
};

enum class Vbe_result { Ok, Missing, Outside_mappable_range };

// Reads the blocks (the mode block at least 0x30 bytes, the controller block at least
// 0x14); Missing when either is absent or too short.
Vbe_result parse_vbe(void const *controller, size_t controller_len, void const *mode,
                     size_t mode_len, Vbe_screen *out);

} // namespace Vum
