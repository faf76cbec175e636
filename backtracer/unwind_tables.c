#include "elf32.h"
#include "unwind_tables.h"

/* The table search reads the image the service has mapped through the unwinder's
   local address space, which a remote-only unwinder leaves unmade: the service makes
   one that reads its own memory. */
static int read_own_memory(unw_addr_space_t as, unw_word_t addr, unw_word_t *val, int write, void *arg)
{
  (void)as;
  (void)arg;
  if (write)
    return -UNW_EINVAL;
  memcpy(val, (const void *)(uintptr_t)addr, sizeof *val);
  return 0;
}

static unw_accessors_t own_memory = { .access_mem = read_own_memory };

static int have_own_space(void)
{
  if (!unw_local_addr_space)
    unw_local_addr_space = unw_create_addr_space(&own_memory, 0);
  return unw_local_addr_space != NULL;
}

int bt_find_proc_info(unw_addr_space_t as, unw_word_t ip, unw_proc_info_t *pi, int need_unwind_info,
                      void *arg, const void *image, size_t size, const char *path,
                      unsigned long segbase, unsigned long mapoff)
{
  if (!have_own_space())
    return -UNW_ENOINFO;
  struct elf_dyn_info edi;
  memset(&edi, 0, sizeof edi);
  edi.di_cache.format = -1;
  edi.di_debug.format = -1;
  edi.di_arm.format = -1;
  /* The table search only reads the image; the library's field is not const. */
  edi.ei.image = (void *)image;
  edi.ei.size = size;
  if (dwarf_find_unwind_table(&edi, as, (char *)path, segbase, mapoff, ip) <= 0)
    return -UNW_ENOINFO;
  unw_dyn_info_t *const tables[] = { &edi.di_arm, &edi.di_cache, &edi.di_debug };
  int ret = -UNW_ENOINFO;
  for (unsigned i = 0; i < sizeof tables / sizeof tables[0]; ++i)
    {
      if (tables[i]->format == -1)
        continue;
      ret = tdep_search_unwind_table(as, ip, tables[i], pi, need_unwind_info, arg);
      if (ret != -UNW_ENOINFO)
        break;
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
