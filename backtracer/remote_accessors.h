// The small rules of the accessors the unwinder calls for the crashed thread: where
// each register lives in the exception record, what a remote read's reply means, how a
// region gives its segment base, and what the service answers for sysconf.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Bt {

// The word of the 22-word exception record holding unwinder register regnum, or -1.
int reg_word(int regnum);

// The result of a remote 8-byte read: 0, or the error for an IPC error (ipc_err != 0),
// a negative reply label, or a reply of fewer than 2 words.
int read_result(int ipc_err, long label, unsigned words);

// The base the region's file segment is mapped at: the region start rounded down to a
// page, with the low 12 bits of the backing offset.
inline uint32_t segment_base(uint32_t region_start, uint32_t offset) {
  return (region_start & ~0xfffu) | (offset & 0xfffu);
}

// The region of a crashed task's map that holds an address, as find_region reports it.
struct Region_hit {
  uint32_t seg_base;
  uint32_t map_offset;
};

// find_region from the region map's answers: find's error, or get_info's (below -1 as
// it is, else -1; an empty name counts as one); on success 0, the hit, and the name in
// path, cut to len - 1 bytes and terminated.
int region_result(int find_err, int info_err, uint32_t start, uint32_t offset, char const *name, Region_hit *hit,
                  char *path, size_t len);

// The service's answer for sysconf name; *known false for names it does not keep.
long sysconf_value(int name, bool *known);

}  // namespace Bt
