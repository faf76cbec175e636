/* The DWARF line reader over sections that lie in memory: the sections of a mapped
   image are handed to libbacktrace's reader, which then answers pc lookups without
   any file access. */
#include <sys/types.h>
#include "config.h"
#include "backtrace.h"
#include "internal.h"
#include "dwarf_lines.h"

static void ignore_error(void *data, const char *msg, int errnum) {
  (void)data; (void)msg; (void)errnum;
}

struct backtrace_state *bt_lines_create(const unsigned char *const data[BT_LINES_SECTIONS],
                                        const size_t size[BT_LINES_SECTIONS], int big_endian) {
  struct dwarf_sections sections;
  for (int i = 0; i < DEBUG_MAX; ++i) {
    sections.data[i] = i < BT_LINES_SECTIONS ? data[i] : NULL;
    sections.size[i] = i < BT_LINES_SECTIONS ? size[i] : 0;
  }
  struct backtrace_state *state = backtrace_create_state(NULL, 0, ignore_error, NULL);
  if (!state)
    return NULL;
  fileline fn = NULL;
  if (!backtrace_dwarf_add(state, 0, &sections, big_endian, NULL, ignore_error, NULL, &fn, NULL)
      || !fn)
    return NULL;
  state->fileline_fn = fn;
  return state;
}

int bt_lines_lookup(struct backtrace_state *state, uintptr_t pc, backtrace_full_callback cb,
                    void *data) {
  return backtrace_pcinfo(state, pc, cb, ignore_error, data);
}
