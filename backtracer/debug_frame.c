#include "debug_frame.h"

#include <string.h>

/* The 32-bit format's marks: a length word of all ones starts a 64-bit entry, and
   the identifier of a common information entry is all ones. */
#define LENGTH_64 0xffffffffu
#define CIE_ID 0xffffffffu

static uint32_t word_at(const unsigned char *frame, size_t off)
{
  uint32_t w;
  memcpy(&w, frame + off, sizeof w);
  return w;
}

/* The common information entry at off is one whose frame descriptions hold their
   range as two plain 4-byte words: version 1 or 3 (those the unwinder parses) and no
   augmentation, which changes the layout. */
static int plain_cie_at(const unsigned char *frame, size_t size, size_t off)
{
  if (off > size || size - off < 10)
    return 0;
  uint32_t const len = word_at(frame, off);
  if (len == 0 || len == LENGTH_64 || len > size - off - 4 || len < 6)
    return 0;
  if (word_at(frame, off + 4) != CIE_ID)
    return 0;
  unsigned char const version = frame[off + 8];
  /* The augmentation string follows the version: "" is its terminator alone. */
  return (version == 1 || version == 3) && frame[off + 9] == 0;
}

int bt_find_fde(const unsigned char *frame, size_t size, uint32_t addr, struct bt_fde *fde)
{
  size_t off = 0;
  while (frame && size - off >= 4)
    {
      uint32_t const len = word_at(frame, off);
      if (len == 0)
        break;
      if (len == LENGTH_64)
        break; /* not made for 32-bit targets; what follows cannot be trusted */
      if (len > size - off - 4)
        break; /* cut short */
      size_t const next = off + 4 + len;
      /* identifier (CIE pointer), start and range */
      if (len >= 12)
        {
          uint32_t const cie = word_at(frame, off + 4);
          if (cie != CIE_ID && plain_cie_at(frame, size, cie))
            {
              uint32_t const start = word_at(frame, off + 8);
              uint32_t const range = word_at(frame, off + 12);
              if (addr - start < range)
                {
                  fde->offset = off;
                  fde->start = start;
                  fde->range = range;
                  return 0;
                }
            }
        }
      off = next;
    }
  return -1;
}

int bt_window_read(uintptr_t lo, uintptr_t hi, uintptr_t addr, uint32_t *val)
{
  uintptr_t const end = addr > UINTPTR_MAX - sizeof *val ? UINTPTR_MAX : addr + sizeof *val;
  uintptr_t const from = addr > lo ? addr : lo;
  uintptr_t const to = end < hi ? end : hi;
  if (from >= to)
    return -1;
  uint32_t v = 0;
  memcpy((char *)&v + (from - addr), (const void *)from, to - from);
  *val = v;
  return 0;
}
