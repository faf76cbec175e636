#pragma once
// The boot image tools/mkimage.py writes: the loader binary, padded to the payload
// offset its header names, then the payload. mkimage.py mirrors these layouts; change
// both together.
#include <stdint.h>
#include "platform/kernel_options.h"

namespace Boot {

// The first words of the loader binary. mkimage reads the payload offset from here, so
// the loader's size is known to it without a symbol table.
struct Loader_header
{
  uint32_t branch;            // the entry branch
  uint32_t magic;             // Loader_magic
  uint32_t payload_offset;    // from the image start, 16-byte aligned
};

enum : uint32_t
{
  Loader_magic = 0x444c424b,  // "KBLD"
  Payload_magic = 0x4c59504b, // "KPYL"
  Payload_version = 1,
};

// Which fields of the options image the loader copies into the kernel's block.
enum Option_field : uint32_t
{
  Opt_flags        = 1u << 0,
  Opt_kmemsize     = 1u << 1,
  Opt_uart_param   = 1u << 2,
  Opt_uart_baud    = 1u << 3,
  Opt_uart_irq     = 1u << 4,
  Opt_uart_shift   = 1u << 5,
  Opt_uart_access  = 1u << 6,
  Opt_uart_base    = 1u << 7,
  Opt_boot_cmd     = 1u << 8,
  Opt_tbuf_entries = 1u << 9,
  Opt_out_buf      = 1u << 10,
  Opt_all          = (1u << 11) - 1,
};

struct Payload_header
{
  uint32_t magic;             // Payload_magic
  uint32_t total_size;        // the whole image, loader included, in bytes
  uint32_t version;           // Payload_version
  uint32_t num_modules;
  uint32_t modules_offset;    // module table, from the payload start
  uint32_t option_fields;     // Option_field bits
  char platform[16];          // NUL-terminated, at most 15 characters
  Kernel_options options;     // the configured fields; magic and version unused
};
static_assert(sizeof(Payload_header) == 0xe8);
static_assert(__builtin_offsetof(Payload_header, options) == 0x28);

// One entry of the module table. Offsets count from the payload start.
struct Payload_module
{
  uint32_t type;              // Qb::Boot_module::Type
  uint32_t data_offset;
  uint32_t data_size;
  uint32_t cmdline_offset;    // the text is followed by a NUL
  uint32_t cmdline_size;      // without the NUL
};
static_assert(sizeof(Payload_module) == 20);

} // namespace Boot
