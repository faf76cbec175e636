#pragma once
// The kernel options block: 192 bytes in the image's .koptions section, filled by the
// boot loader or an image tool before the kernel starts. The kernel only reads it.
#include "platform/types.h"

struct Kernel_options
{
  enum Flags : Mword
  {
    F_wait         = 0x1,       // stop in the debugger at the end of boot
    F_serial_esc   = 0x2,       // input on the kernel UART enters the debugger
    F_noserial     = 0x4,       // no kernel UART
    F_tick_poll    = 0x10,      // the boot CPU's tick polls the console
    F_nojdb        = 0x20,      // no boot debugger command, no serial escape
    F_tbuf_entries = 0x40000,
    F_out_buf      = 0x80000,
    F_uart_baud    = 0x100000,
    F_uart_base    = 0x200000,
    F_uart_irq     = 0x400000,
    F_jdb_cmd      = 0x800000,
  };

  enum Uart_access : uint8_t { Uart_none = 0, Uart_port = 1, Uart_mmio = 2, Uart_platform = 3 };

  struct [[gnu::packed]] Uart
  {
    uint32_t param;          // 0x18: handed to the UART console, unused by it
    uint32_t baud;           // 0x1c
    uint16_t irq;            // 0x20
    uint8_t reg_shift;       // 0x22
    uint8_t access_type;     // 0x23
    uint64_t base;           // 0x24
    uint8_t reserved[8];     // 0x2c
  };

  char magic[4];             // 0x00: "CKbQ"
  uint32_t version;          // 0x04: 4
  uint32_t flags;            // 0x08
  uint32_t kmemsize;         // 0x0c: kernel memory in KiB, 0 = automatic
  uint8_t reserved0[8];      // 0x10
  Uart uart;                 // 0x18
  char boot_cmd[128];        // 0x34
  uint32_t tbuf_entries;     // 0xb4
  uint32_t out_buf;          // 0xb8
  uint8_t reserved1[4];      // 0xbc

  bool has(Mword f) const { return flags & f; }

  static Kernel_options const &get() { return *_block; }
#ifndef __arm__
  static void set_for_test(Kernel_options const *o) { _block = o; }
#endif

  enum : Mword { Magic_word = 0x51624b43, Layout_version = 4 };

private:
  static Kernel_options const *_block;
};

static_assert(sizeof(Kernel_options) == 192);
static_assert(__builtin_offsetof(Kernel_options, flags) == 0x08);
static_assert(__builtin_offsetof(Kernel_options, kmemsize) == 0x0c);
static_assert(__builtin_offsetof(Kernel_options, uart) == 0x18);
static_assert(__builtin_offsetof(Kernel_options, uart.baud) == 0x1c);
static_assert(__builtin_offsetof(Kernel_options, uart.irq) == 0x20);
static_assert(__builtin_offsetof(Kernel_options, uart.reg_shift) == 0x22);
static_assert(__builtin_offsetof(Kernel_options, uart.access_type) == 0x23);
static_assert(__builtin_offsetof(Kernel_options, uart.base) == 0x24);
static_assert(__builtin_offsetof(Kernel_options, boot_cmd) == 0x34);
static_assert(__builtin_offsetof(Kernel_options, tbuf_entries) == 0xb4);
static_assert(__builtin_offsetof(Kernel_options, out_buf) == 0xb8);
