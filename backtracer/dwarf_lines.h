/* File, line and function of a link address from an image's DWARF sections. */
#ifndef BT_DWARF_LINES_H
#define BT_DWARF_LINES_H

#include <stddef.h>
#include <stdint.h>
#include "backtrace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The nine sections in this order: .debug_info, .debug_line, .debug_abbrev,
   .debug_ranges, .debug_str, .debug_addr, .debug_str_offsets, .debug_line_str,
   .debug_rnglists; absent ones are null with size 0. */
#define BT_LINES_SECTIONS 9

struct backtrace_state *bt_lines_create(const unsigned char *const data[BT_LINES_SECTIONS],
                                        const size_t size[BT_LINES_SECTIONS], int big_endian);
/* Calls cb for the pc, innermost inlined function first; answers what cb answered. */
int bt_lines_lookup(struct backtrace_state *state, uintptr_t pc, backtrace_full_callback cb,
                    void *data);

#ifdef __cplusplus
}
#endif
#endif
