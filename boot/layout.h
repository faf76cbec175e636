#pragma once
// Numbers the start-up code and the C++ side share (start.S includes this file).
//
// The loader runs at its link address, Boot::Loader_base (0x84000000, boot.ld); its
// stack lies right above the copied image.
#define BOOT_STACK_SIZE 0x8000
// Before it asks the RAM, the start-up code refuses images whose copy and stack would
// not fit below 4 GiB above the link address (the RAM check counts in 64 bits, the
// start-up code does not).
#define BOOT_MAX_IMAGE (0x100000000 - 0x84000000 - BOOT_STACK_SIZE - 16)
#define BOOT_LOADER_MAGIC 0x444c424b
#define BOOT_PAYLOAD_MAGIC 0x4c59504b
#define BOOT_UART_BASE 0x02020000
