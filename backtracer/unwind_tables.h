/* The unwinder's own table search and symbol lookup over an ELF image the service
   holds mapped: the parts of the unwinder that read its internal structures. */
#ifndef BT_UNWIND_TABLES_H
#define BT_UNWIND_TABLES_H

#include <stddef.h>
#include <libunwind.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An image's .debug_frame section (null when it has none), and what its link
   addresses are short of the run-time ones in the searched segment. */
struct bt_debug_frame {
  const unsigned char *data;
  size_t size;
  unsigned long run_offset;
};

/* An image's .eh_frame section (null when it has none), the link address of its first
   byte, and what link addresses are short of the run-time ones in the searched
   segment. */
struct bt_eh_frame {
  const unsigned char *data;
  size_t size;
  unsigned long link_base;
  unsigned long run_offset;
};

/* Unwind information for ip from the image's tables of the segment mapped at segbase
   from file offset mapoff, searched in turn: the exception-index table, the DWARF
   frame tables the unwinder finds (.eh_frame_hdr, unless its header is one the
   unwinder cannot read), then .debug_frame, then each entry of .eh_frame. An
   exception-index entry that only says its code cannot be unwound is the answer when
   no DWARF table describes ip. -UNW_ENOINFO when none of them covers ip. */
int bt_find_proc_info(unw_addr_space_t as, unw_word_t ip, unw_proc_info_t *pi, int need_unwind_info,
                      void *arg, const void *image, size_t size, const char *path,
                      unsigned long segbase, unsigned long mapoff, const struct bt_debug_frame *debug_frame,
                      const struct bt_eh_frame *eh_frame);

/* The unwinder's release of what bt_find_proc_info handed out. */
void bt_put_unwind_info(unw_addr_space_t as, unw_proc_info_t *pi, void *arg);

/* The function symbol nearest below ip in the image, and ip's offset into it. */
int bt_proc_name(unw_addr_space_t as, const void *image, size_t size, unsigned long segbase,
                 unsigned long mapoff, unw_word_t ip, char *buf, size_t len, unw_word_t *offset);

#ifdef __cplusplus
}
#endif
#endif
