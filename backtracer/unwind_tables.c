#include <stdlib.h>
#include "elf32.h"
#include "debug_frame.h"
#include "eh_frame.h"
#include "unwind_tables.h"

/* The part of the service's own memory the unwinder may read through its local
   address space: the image, or the frame table, being searched, and the address by
   which the unwinder names its first byte (its own, or the table's link address). */
static uintptr_t window_lo, window_hi, window_base;

static void set_window(const void *start, size_t len, uintptr_t base)
{
  window_lo = (uintptr_t)start;
  window_hi = window_lo + len;
  window_base = base;
}

/* The table search reads the image the service has mapped through the unwinder's
   local address space, which a remote-only unwinder leaves unmade: the service makes
   one that reads its own memory. The unwinder reads whole aligned words; the bytes of
   a word that lie outside the window read as zero, and a word wholly outside it is
   refused, so that a table that points past its end is read no further. (The word is
   32 bits, as the unwinder's on this target.) */
static int read_own_memory(unw_addr_space_t as, unw_word_t addr, unw_word_t *val, int write, void *arg)
{
  (void)as;
  (void)arg;
  uint32_t v;
  if (write || bt_window_read(window_lo, window_hi, (uintptr_t)addr - window_base + window_lo, &v) < 0)
    return -UNW_EINVAL;
  *val = v;
  return 0;
}

static unw_accessors_t own_memory = { .access_mem = read_own_memory };

/* The unwinder would load .debug_frame itself by opening the file behind the path
   again, into memory this build cannot fill; the service searches the section of the
   image it holds instead. One empty entry for every address keeps the unwinder's own
   loader from ever opening a file. */
static int have_own_space(void)
{
  if (unw_local_addr_space)
    return 1;
  unw_addr_space_t as = unw_create_addr_space(&own_memory, 0);
  struct unw_debug_frame_list *none = calloc(1, sizeof *none);
  if (!as || !none)
    {
      free(none);
      if (as)
        unw_destroy_addr_space(as);
      return 0;
    }
  none->end = ~(unw_word_t)0;
  as->debug_frames = none;
  unw_local_addr_space = as;
  return 1;
}

/* The linker fills the gaps of the exception-index table, code that came without an
   entry, with entries that say the code cannot be unwound. */
static int cannot_unwind(unw_addr_space_t as, const unw_proc_info_t *pi, void *arg)
{
  unw_word_t data = 0;
  unw_accessors_t *a = unw_get_accessors_int(as);
  return a->access_mem(as, (unw_word_t)(uintptr_t)pi->unwind_info + 4, &data, 0, arg) == 0 && data == 1;
}

static int search_exidx(unw_addr_space_t as, unw_word_t ip, unw_dyn_info_t *di, unw_proc_info_t *pi,
                        int need_unwind_info, int *cant, void *arg)
{
  /* The entry is needed to tell whether it is a filler. */
  int const ret = tdep_search_unwind_table(as, ip, di, pi, 1, arg);
  if (ret < 0)
    return ret;
  *cant = cannot_unwind(as, pi, arg);
  if (!need_unwind_info)
    {
      pi->format = 0;
      pi->unwind_info = NULL;
      pi->unwind_info_size = 0;
    }
  return ret;
}

static void free_unwind_info(unw_proc_info_t *pi)
{
  if (pi->unwind_info)
    mempool_free(&dwarf_cie_info_pool, pi->unwind_info);
  pi->unwind_info = NULL;
}

/* An entry the unwinder parsed, moved from link to run-time addresses: the answer
   for ip when it covers it, else none (and what it holds is given back). */
static int take_covering(unw_word_t ip, unsigned long run_offset, unw_proc_info_t *found, unw_proc_info_t *pi)
{
  found->start_ip += run_offset;
  found->end_ip += run_offset;
  found->flags = UNW_PI_FLAG_DEBUG_FRAME;
  if (ip - found->start_ip >= found->end_ip - found->start_ip)
    {
      free_unwind_info(found);
      return -UNW_ENOINFO;
    }
  *pi = *found;
  return 0;
}

/* The frame description entry of ip in the image's .debug_frame, parsed by the
   unwinder's own DWARF reader inside the section. Its call-frame instructions stay in
   the service's memory, which the unwinder reads through its local space when it
   steps; a broken entry gives no information. */
static int search_debug_frame(unw_word_t ip, const struct bt_debug_frame *df, unw_proc_info_t *pi,
                              int need_unwind_info)
{
  struct bt_fde fde;
  if (!df || !df->data || bt_find_fde(df->data, df->size, (uint32_t)(ip - df->run_offset), &fde) < 0)
    return -UNW_ENOINFO;
  set_window(df->data, df->size, (uintptr_t)df->data);
  unw_addr_space_t const local = unw_local_addr_space;
  unw_word_t addr = (unw_word_t)(uintptr_t)(df->data + fde.offset);
  unw_proc_info_t found;
  memset(&found, 0, sizeof found);
  if (dwarf_extract_proc_info_from_fde(local, unw_get_accessors_int(local), &addr, &found,
                                       (unw_word_t)(uintptr_t)df->data, need_unwind_info, 1, NULL) < 0)
    {
      free_unwind_info(&found);
      return -UNW_ENOINFO;
    }
  return take_covering(ip, df->run_offset, &found, pi);
}

/* The frame description entry of ip in the image's .eh_frame, found by walking the
   section and parsed by the unwinder's own DWARF reader. The unwinder reads the
   section at its link addresses, so that the addresses relative to its fields come
   out as link addresses too; those reads, and those of the call-frame instructions
   when it steps (marked to be read from the service's memory), are served from the
   image. No entry: no information; one the unwinder cannot parse: its error. */
static int search_eh_frame(unw_word_t ip, const struct bt_eh_frame *ef, unw_proc_info_t *pi, int need_unwind_info)
{
  struct bt_fde fde;
  if (!ef || !ef->data ||
      bt_find_eh_fde(ef->data, ef->size, (uint32_t)ef->link_base, (uint32_t)(ip - ef->run_offset), &fde) < 0)
    return -UNW_ENOINFO;
  set_window(ef->data, ef->size, (uintptr_t)ef->link_base);
  unw_addr_space_t const local = unw_local_addr_space;
  unw_word_t addr = (unw_word_t)(ef->link_base + fde.offset);
  unw_proc_info_t found;
  memset(&found, 0, sizeof found);
  int const ret = dwarf_extract_proc_info_from_fde(local, unw_get_accessors_int(local), &addr, &found, 0,
                                                   need_unwind_info, 0, NULL);
  if (ret < 0)
    {
      free_unwind_info(&found);
      return ret;
    }
  return take_covering(ip, ef->run_offset, &found, pi);
}

int bt_find_proc_info(unw_addr_space_t as, unw_word_t ip, unw_proc_info_t *pi, int need_unwind_info,
                      void *arg, const void *image, size_t size, const char *path,
                      unsigned long segbase, unsigned long mapoff, const struct bt_debug_frame *debug_frame,
                      const struct bt_eh_frame *eh_frame)
{
  if (!have_own_space())
    return -UNW_ENOINFO;
  set_window(image, size, (uintptr_t)image);
  struct elf_dyn_info edi;
  memset(&edi, 0, sizeof edi);
  edi.di_cache.format = -1;
  edi.di_debug.format = -1;
  edi.di_arm.format = -1;
  /* The table search only reads the image; the library's field is not const. A
     search table it cannot read would stop the service: the unwinder then sees the
     program headers without it, and the walk of .eh_frame below covers its entries. */
  unsigned char *headers = NULL;
  size_t headers_size = 0;
  edi.ei.image = (void *)image;
  edi.ei.size = size;
  if (!bt_eh_frame_hdr_usable(image, size))
    {
      headers = bt_headers_without_eh_frame_hdr(image, size, &headers_size);
      edi.ei.image = headers;
      edi.ei.size = headers_size;
    }
  int ret = -UNW_ENOINFO;
  int cant = 0;
  unw_proc_info_t filler;
  if (edi.ei.image && dwarf_find_unwind_table(&edi, as, (char *)path, segbase, mapoff, ip) > 0)
    {
      if (edi.di_arm.format != -1)
        ret = search_exidx(as, ip, &edi.di_arm, pi, need_unwind_info, &cant, arg);
      if (ret == 0 && cant)
        {
          filler = *pi;
          ret = -UNW_ENOINFO;
        }
      if (ret == -UNW_ENOINFO && edi.di_cache.format != -1)
        ret = tdep_search_unwind_table(as, ip, &edi.di_cache, pi, need_unwind_info, arg);
    }
  free(headers);
  if (ret == -UNW_ENOINFO)
    ret = search_debug_frame(ip, debug_frame, pi, need_unwind_info);
  if (ret == -UNW_ENOINFO)
    ret = search_eh_frame(ip, eh_frame, pi, need_unwind_info);
  /* Described nowhere else: the filler ends the unwinding here. */
  if (ret == -UNW_ENOINFO && cant)
    {
      *pi = filler;
      ret = 0;
    }
  return ret;
}

/* The exception-index entries handed out are addresses in the crashed task, and the
   DWARF parser frees its own records; as in the unwinder's local address space,
   nothing is left to release. */
void bt_put_unwind_info(unw_addr_space_t as, unw_proc_info_t *pi, void *arg)
{
  (void)as;
  (void)pi;
  (void)arg;
}

int bt_proc_name(unw_addr_space_t as, const void *image, size_t size, unsigned long segbase,
                 unsigned long mapoff, unw_word_t ip, char *buf, size_t len, unw_word_t *offset)
{
  struct elf_image ei;
  ei.image = (void *)image;
  ei.size = size;
  return elf_w(get_proc_name_in_image)(as, &ei, segbase, mapoff, ip, buf, len, offset);
}
