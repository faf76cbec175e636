/* What the remote unwinder asks of the operating system: pages for its memory pool
   (from the heap), and the signal-frame hooks, which this system's frames never need
   (a signal frame of a crashed thread is unwound through its own unwind tables). */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include "libunwind_i.h"

void *qb_unwind_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off) {
  (void)addr; (void)prot; (void)flags; (void)fd; (void)off;
  void *p = memalign(4096, len);
  if (!p)
    return MAP_FAILED;
  memset(p, 0, len);
  return p;
}

int qb_unwind_munmap(void *addr, size_t len) {
  (void)len;
  free(addr);
  return 0;
}

int unw_is_signal_frame(unw_cursor_t *cursor) {
  (void)cursor;
  return 0;
}

int _Uarm_handle_signal_frame(unw_cursor_t *cursor) {
  (void)cursor;
  return -UNW_EUNSPEC;
}

/* A local image lookup by process: there is no process list to read. */
int tdep_get_elf_image(struct elf_image *ei, pid_t pid, unw_word_t ip, unsigned long *segbase,
                       unsigned long *mapoff, char *path, size_t pathlen) {
  (void)ei; (void)pid; (void)ip; (void)segbase; (void)mapoff; (void)path; (void)pathlen;
  return -UNW_ENOINFO;
}
