#include "vbe_info.h"

#include <string.h>

namespace Vum {

namespace {

template <typename T> T at(void const *block, size_t off)
{
  T v;
  memcpy(&v, static_cast<unsigned char const *>(block) + off, sizeof v);
  return v;
}

constexpr uint64_t Two_mib = 2u << 20;

} // namespace

Vbe_result parse_vbe(void const *controller, size_t controller_len, void const *mode,
                     size_t mode_len, Vbe_screen *out)
{
  if (!controller || !mode || controller_len < 0x14 || mode_len < 0x30)
    return Vbe_result::Missing;
  Vbe_screen s{};
  s.bytes_per_line = at<uint16_t>(mode, 0x10);
  s.width = at<uint16_t>(mode, 0x12);
  s.height = at<uint16_t>(mode, 0x14);
  s.bytes_per_pixel = uint8_t((at<uint8_t>(mode, 0x19) + 7) / 8);
  s.layout.red_size = at<uint8_t>(mode, 0x1f);
  s.layout.red_pos = at<uint8_t>(mode, 0x20);
  s.layout.green_size = at<uint8_t>(mode, 0x21);
  s.layout.green_pos = at<uint8_t>(mode, 0x22);
  s.layout.blue_size = at<uint8_t>(mode, 0x23);
  s.layout.blue_pos = at<uint8_t>(mode, 0x24);
  s.phys_base = at<uint64_t>(mode, 0x28);
  s.total_memory_64k = at<uint16_t>(controller, 0x12);
  if (s.phys_base >> 32)
    return Vbe_result::Outside_mappable_range;
  s.fb_offset = uint32_t(s.phys_base % Two_mib);
  uint64_t end = s.fb_offset + uint64_t(s.total_memory_64k) * 65536;
  s.window_size = (end + Two_mib - 1) & ~(Two_mib - 1);
  *out = s;
  return Vbe_result::Ok;
}

} // namespace Vum
