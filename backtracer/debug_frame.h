/* The frame description entry of a link address in an image's .debug_frame section,
   found by walking the section's entries, and the bounded reads of the section the
   unwinder then makes. Every read stays inside the section: an entry or its common
   information entry that leaves it, or that this reader does not understand,
   describes nothing. */
#ifndef BT_DEBUG_FRAME_H
#define BT_DEBUG_FRAME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bt_fde {
  size_t offset;  /* of the entry's length word in the section */
  uint32_t start; /* first link address it describes */
  uint32_t range; /* bytes from start */
};

/* 0 and the first entry whose range holds addr; -1 when none does. */
int bt_find_fde(const unsigned char *frame, size_t size, uint32_t addr, struct bt_fde *fde);

/* The word at addr as the unwinder reads it from the service's own memory, where only
   [lo, hi) may be read: the bytes of it outside read as zero; 0, or -1 when none of
   its bytes lies inside. */
int bt_window_read(uintptr_t lo, uintptr_t hi, uintptr_t addr, uint32_t *val);

#ifdef __cplusplus
}
#endif
#endif
