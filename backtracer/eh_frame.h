/* The frame description entry of a link address in an image's .eh_frame section, found
   by a linear walk, and the check of the .eh_frame_hdr search table before the unwinder
   is let near it. Every read stays inside the section or the image: an entry, or its
   common information entry, that leaves it or that this reader does not understand
   describes nothing. */
#ifndef BT_EH_FRAME_H
#define BT_EH_FRAME_H

#include <stddef.h>
#include <stdint.h>
#include "debug_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 and the first entry whose range holds addr; -1 when none does. base is the link
   address of the section's first byte, against which pc-relative fields are read. */
int bt_find_eh_fde(const unsigned char *frame, size_t size, uint32_t base, uint32_t addr, struct bt_fde *fde);

/* 1 when the image names no .eh_frame_hdr, or one whose search table the unwinder
   reads without stopping the service: version 1, pointers it decodes, the binary
   search table in its one encoding, all inside the image, and a dynamic table that
   ends inside it. 0 otherwise. */
int bt_eh_frame_hdr_usable(const unsigned char *image, size_t size);

/* A copy of the image's file header and program headers (the program headers right
   after the file header, no sections) in which no program header names the
   .eh_frame_hdr; *len its size. Null when the headers leave the image or no memory. */
unsigned char *bt_headers_without_eh_frame_hdr(const unsigned char *image, size_t size, size_t *len);

#ifdef __cplusplus
}
#endif
#endif
