#include "eh_frame.h"

#include <stdlib.h>
#include <string.h>

/* Marks of the section: a length word of all ones starts a 64-bit entry; a common
   information entry has identifier 0; a zero length ends the table. */
#define LENGTH_64 0xffffffffu

/* Pointer encodings: the low nibble says how the value is stored, the next three bits
   what it is relative to; 0x80 marks a pointer to the value. */
#define ENC_OMIT 0xffu
#define ENC_INDIRECT 0x80u
#define ENC_PCREL 0x10u
#define ENC_DATAREL_SDATA4 0x3bu

/* The 32-bit file layout: file header, program header and their fields. */
#define EHDR_SIZE 52u
#define EHDR_PHOFF 28u
#define EHDR_SHOFF 32u
#define EHDR_PHENTSIZE 42u
#define EHDR_PHNUM 44u
#define EHDR_SHENTSIZE 46u
#define EHDR_SHNUM 48u
#define EHDR_SHSTRNDX 50u
#define PHDR_SIZE 32u
#define PT_NULL_TYPE 0u
#define PT_DYNAMIC_TYPE 2u
#define PT_EH_FRAME_TYPE 0x6474e550u

static uint32_t u32_at(const unsigned char *p)
{
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

static uint16_t u16_at(const unsigned char *p)
{
  uint16_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

static void put_u32(unsigned char *p, uint32_t v) { memcpy(p, &v, sizeof v); }
static void put_u16(unsigned char *p, uint16_t v) { memcpy(p, &v, sizeof v); }

/* A LEB128 number in [p, end): bytes used, 0 when it does not end there. Bits past
   the 32nd are dropped, as the unwinder does on this target. */
static size_t read_leb(const unsigned char *p, const unsigned char *end, int is_signed, uint32_t *val)
{
  uint32_t v = 0;
  unsigned shift = 0;
  size_t n = 0;
  unsigned char byte;
  do
    {
      if (p + n >= end)
        return 0;
      byte = p[n++];
      if (shift < 32)
        v |= (uint32_t)(byte & 0x7f) << shift;
      shift += 7;
    }
  while (byte & 0x80);
  if (is_signed && shift < 32 && (byte & 0x40))
    v |= ~(uint32_t)0 << shift;
  *val = v;
  return n;
}

/* A pointer of the given encoding in [p, end), whose first byte has link address at:
   bytes used (0 for an omitted one), or -1 when it leaves the range or is encoded in a
   way read here never (indirect, aligned, relative to text). Values relative to data
   or to the function are relative to 0, as for the unwinder in a static program. */
static int read_encoded(const unsigned char *p, const unsigned char *end, unsigned enc, uint32_t at,
                        uint32_t *val)
{
  if (enc == ENC_OMIT)
    {
      *val = 0;
      return 0;
    }
  size_t const avail = (size_t)(end - p);
  uint32_t raw;
  size_t n;
  switch (enc & 0x0f)
    {
    case 0x00: /* absptr */
    case 0x03: /* udata4 */
    case 0x0b: /* sdata4 */
      n = 4;
      break;
    case 0x02: /* udata2 */
    case 0x0a: /* sdata2 */
      n = 2;
      break;
    case 0x04: /* udata8 */
    case 0x0c: /* sdata8 */
      n = 8;
      break;
    case 0x01:
    case 0x09:
      n = read_leb(p, end, (enc & 0x0f) == 0x09, &raw);
      if (!n)
        return -1;
      goto applied;
    default:
      return -1;
    }
  if (avail < n)
    return -1;
  if (n == 2)
    {
      raw = u16_at(p);
      if ((enc & 0x0f) == 0x0a)
        raw = (uint32_t)(int32_t)(int16_t)raw;
    }
  else
    raw = u32_at(p); /* the low word of an 8-byte one */
applied:
  switch (enc & 0x70)
    {
    case 0x00: /* absolute */
    case 0x30: /* data-relative */
    case 0x40: /* function-relative */
      break;
    case ENC_PCREL:
      /* A stored 0 stays 0, whatever it is relative to. */
      if (raw)
        raw += at;
      break;
    default:
      return -1;
    }
  if (enc & ENC_INDIRECT)
    return -1;
  *val = raw;
  return (int)n;
}

/* Bytes an encoded pointer takes in [p, end) whatever its relation, also one that
   points to the value (a personality routine's); -1 as read_encoded. */
static int encoded_size(const unsigned char *p, const unsigned char *end, unsigned enc)
{
  uint32_t v;
  return read_encoded(p, end, enc == ENC_OMIT ? enc : enc & ~ENC_INDIRECT, 0, &v);
}

struct eh_cie {
  unsigned fde_encoding;
  int sized; /* 'z': frame descriptions carry the length of their augmentation data */
};

/* The common information entry at off, read as the unwinder reads one: the encoding of
   its frame descriptions' addresses. 0 when it is none, leaves the section, or has an
   augmentation the unwinder refuses. Only the first four augmentation characters
   count, as for the unwinder. */
static int eh_cie_at(const unsigned char *frame, size_t size, size_t off, struct eh_cie *cie)
{
  if (off > size || size - off < 9)
    return 0;
  uint32_t const len = u32_at(frame + off);
  if (len == 0 || len == LENGTH_64 || len > size - off - 4 || len < 5)
    return 0;
  if (u32_at(frame + off + 4) != 0)
    return 0;
  const unsigned char *p = frame + off + 8;
  const unsigned char *const end = frame + off + 4 + len;
  unsigned char const version = *p++;
  if (version != 1 && version != 3)
    return 0;
  const unsigned char *const aug = p;
  while (p < end && *p)
    ++p;
  if (p == end)
    return 0;
  size_t const aug_len = (size_t)(p - aug) < 4 ? (size_t)(p - aug) : 4;
  ++p;
  uint32_t v;
  size_t n;
  if (!(n = read_leb(p, end, 0, &v)))
    return 0; /* code alignment */
  p += n;
  if (!(n = read_leb(p, end, 1, &v)))
    return 0; /* data alignment */
  p += n;
  if (version == 1)
    {
      if (p == end)
        return 0;
      ++p;
    }
  else
    {
      if (!(n = read_leb(p, end, 0, &v)))
        return 0;
      p += n;
    }
  cie->fde_encoding = 0x03; /* udata4 unless 'R' says otherwise */
  cie->sized = aug_len > 0 && aug[0] == 'z';
  const unsigned char *body_end = end;
  size_t i = 0;
  if (cie->sized)
    {
      if (!(n = read_leb(p, end, 0, &v)) || v > (size_t)(end - p - n))
        return 0;
      p += n;
      body_end = p + v;
      i = 1;
    }
  for (; i < aug_len; ++i)
    {
      int used;
      switch (aug[i])
        {
        case 'L':
          if (p == body_end)
            return 0;
          ++p;
          break;
        case 'R':
          if (p == body_end)
            return 0;
          cie->fde_encoding = *p++;
          break;
        case 'P':
          if (p == body_end || (used = encoded_size(p + 1, body_end, p[0])) < 0)
            return 0;
          p += 1 + used;
          break;
        case 'S':
          break;
        default:
          /* Past an unknown character the unwinder stops reading when it knows the
             length, and refuses the entry when it does not. */
          if (!cie->sized)
            return 0;
          i = aug_len;
          break;
        }
    }
  return 1;
}

int bt_find_eh_fde(const unsigned char *frame, size_t size, uint32_t base, uint32_t addr, struct bt_fde *fde)
{
  size_t off = 0;
  while (frame && size - off >= 4)
    {
      uint32_t const len = u32_at(frame + off);
      if (len == 0 || len == LENGTH_64 || len > size - off - 4)
        break; /* the end, a 64-bit entry not made for this target, or cut short */
      size_t const next = off + 4 + len;
      int32_t const id = len >= 4 ? (int32_t)u32_at(frame + off + 4) : 0;
      /* The identifier of a description is the distance back from itself to its
         common information entry. */
      int64_t const cie_off = (int64_t)(off + 4) - id;
      struct eh_cie cie;
      if (id != 0 && cie_off >= 0 && cie_off < (int64_t)size && eh_cie_at(frame, size, (size_t)cie_off, &cie))
        {
          const unsigned char *p = frame + off + 8;
          const unsigned char *const end = frame + next;
          uint32_t start, range, aug;
          int n = cie.fde_encoding == ENC_OMIT ? -1
                                                : read_encoded(p, end, cie.fde_encoding, base + (uint32_t)(off + 8), &start);
          int m = n < 0 ? -1 : read_encoded(p + n, end, cie.fde_encoding & 0x0f, 0, &range);
          size_t used = 0;
          if (m >= 0 && cie.sized)
            {
              p += n + m;
              used = read_leb(p, end, 0, &aug);
              if (used && aug > (size_t)(end - p - used))
                used = 0;
            }
          if (m >= 0 && (!cie.sized || used) && addr - start < range)
            {
              fde->offset = off;
              fde->start = start;
              fde->range = range;
              return 0;
            }
        }
      off = next;
    }
  return -1;
}

/* The last program header of the type, as the unwinder takes it; null when none. */
static const unsigned char *last_phdr(const unsigned char *image, uint32_t type)
{
  const unsigned char *found = NULL;
  const unsigned char *ph = image + u32_at(image + EHDR_PHOFF);
  for (unsigned i = 0; i < u16_at(image + EHDR_PHNUM); ++i, ph += PHDR_SIZE)
    if (u32_at(ph) == type)
      found = ph;
  return found;
}

static int headers_inside(const unsigned char *image, size_t size)
{
  if (!image || size < EHDR_SIZE)
    return 0;
  uint32_t const phoff = u32_at(image + EHDR_PHOFF);
  uint16_t const phnum = u16_at(image + EHDR_PHNUM);
  if (phnum && u16_at(image + EHDR_PHENTSIZE) != PHDR_SIZE)
    return 0;
  return phoff <= size && (uint64_t)phnum * PHDR_SIZE <= size - phoff;
}

/* The unwinder walks the dynamic table to its zero tag without a bound. */
static int dynamic_ends(const unsigned char *image, size_t size, const unsigned char *dyn)
{
  uint32_t const off = u32_at(dyn + 4), filesz = u32_at(dyn + 16);
  if (off > size)
    return 0;
  size_t const avail = size - off < filesz ? size - off : filesz;
  for (size_t at = 0; at + 8 <= avail; at += 8)
    if (u32_at(image + off + at) == 0)
      return 1;
  return 0;
}

int bt_eh_frame_hdr_usable(const unsigned char *image, size_t size)
{
  if (!headers_inside(image, size))
    return 0;
  const unsigned char *const eh = last_phdr(image, PT_EH_FRAME_TYPE);
  if (!eh)
    return 1;
  const unsigned char *const dyn = last_phdr(image, PT_DYNAMIC_TYPE);
  if (dyn && !dynamic_ends(image, size, dyn))
    return 0;
  uint32_t const off = u32_at(eh + 4);
  if (off > size || size - off < 4)
    return 0;
  const unsigned char *const hdr = image + off;
  const unsigned char *const end = image + size;
  /* version, the encodings of the section pointer, of the count and of the table */
  if (hdr[0] != 1 || hdr[3] != ENC_DATAREL_SDATA4)
    return 0;
  uint32_t v;
  int const n = read_encoded(hdr + 4, end, hdr[1], 0, &v);
  return n >= 0 && read_encoded(hdr + 4 + n, end, hdr[2], 0, &v) >= 0;
}

unsigned char *bt_headers_without_eh_frame_hdr(const unsigned char *image, size_t size, size_t *len)
{
  if (!headers_inside(image, size))
    return NULL;
  uint16_t const phnum = u16_at(image + EHDR_PHNUM);
  size_t const n = EHDR_SIZE + (size_t)phnum * PHDR_SIZE;
  unsigned char *copy = malloc(n);
  if (!copy)
    return NULL;
  memcpy(copy, image, EHDR_SIZE);
  memcpy(copy + EHDR_SIZE, image + u32_at(image + EHDR_PHOFF), (size_t)phnum * PHDR_SIZE);
  put_u32(copy + EHDR_PHOFF, EHDR_SIZE);
  put_u32(copy + EHDR_SHOFF, 0);
  put_u16(copy + EHDR_SHENTSIZE, 0);
  put_u16(copy + EHDR_SHNUM, 0);
  put_u16(copy + EHDR_SHSTRNDX, 0);
  for (unsigned i = 0; i < phnum; ++i)
    {
      unsigned char *ph = copy + EHDR_SIZE + i * PHDR_SIZE;
      if (u32_at(ph) == PT_EH_FRAME_TYPE)
        put_u32(ph, PT_NULL_TYPE);
    }
  *len = n;
  return copy;
}
