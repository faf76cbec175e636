/* The unwinder's memory pool asks for anonymous pages; the glue serves them from the heap. */
#ifndef QB_UNWIND_COMPAT_SYS_MMAN_H
#define QB_UNWIND_COMPAT_SYS_MMAN_H
#include <stddef.h>
#include <sys/types.h>
#define PROT_NONE 0
#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_EXEC 4
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20
#define MAP_ANON MAP_ANONYMOUS
#define MAP_FAILED ((void *)-1)
#ifdef __cplusplus
extern "C" {
#endif
void *qb_unwind_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off);
int qb_unwind_munmap(void *addr, size_t len);
#ifdef __cplusplus
}
#endif
#define mmap qb_unwind_mmap
#define munmap qb_unwind_munmap
#endif
