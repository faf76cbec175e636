#include "debugger/gzip_stream.h"
#include "platform/libc/kformat.h"
#include "platform/libc/kstring.h"
#include "platform/panic.h"
#include "zlib.h"

namespace Gzip {

namespace {

struct Heap
{
  char *base = nullptr;
  Mword size = 0, used = 0, peak = 0;
  void *slots[Slots] = {};
};

Heap heap;
Output output;
z_stream zs;
bool stream_open, deflate_ready;
unsigned char line[Line_bytes];
unsigned line_used;
uLong crc;

void out(char const *s, size_t n)
{
  if (output)
    output(s, n);
}

// The stream is dead from here on: a panic that follows must not finish it.
void close_stream()
{
  stream_open = false;
  deflate_ready = false;
}

voidpf alloc(voidpf, uInt items, uInt size)
{
  Mword want = Mword(items) * size;
  if (items && want / items != size)
    want = ~Mword(0);
  want = (want + 7) & ~Mword(7);
  Mword left = heap.size - heap.used;
  if (want > left)
    {
      close_stream();
      panic("gzip: no memory available (need %08x bytes, have %08x bytes\n", unsigned(want),
            unsigned(left));
    }
  for (void *&slot : heap.slots)
    if (!slot)
      {
        char *p = heap.base + heap.used;
        heap.used += want;
        if (heap.used > heap.peak)
          heap.peak = heap.used;
        memset(p, 0, want);
        slot = p;
        return p;
      }
  close_stream();
  panic("gzip: no malloc ptr available\n");
}

void release(voidpf, voidpf p)
{
  for (void *&slot : heap.slots)
    if (slot == p)
      {
        slot = nullptr;
        return;
      }
  close_stream();
  panic("gzip: malloc ptr %p not found\n", p);
}

void flush_line()
{
  char text[2 + (Line_bytes / 3) * 4 + 2];
  unsigned n = 0;
  auto enc = [](unsigned v) { return char(v ? v + 32 : '`'); };
  text[n++] = char(line_used + 32);
  for (unsigned i = 0; i < line_used; i += 3)
    {
      unsigned b0 = line[i], b1 = i + 1 < line_used ? line[i + 1] : 0,
               b2 = i + 2 < line_used ? line[i + 2] : 0;
      text[n++] = enc(b0 >> 2);
      text[n++] = enc(((b0 << 4) | (b1 >> 4)) & 0x3f);
      text[n++] = enc(((b1 << 2) | (b2 >> 6)) & 0x3f);
      text[n++] = enc(b2 & 0x3f);
    }
  text[n++] = '\r';
  text[n++] = '\n';
  out(text, n);
  line_used = 0;
}

// Deflate writes straight into the free part of the line buffer.
void point_output()
{
  zs.next_out = line + line_used;
  zs.avail_out = Line_bytes - line_used;
}

void take_output()
{
  line_used = Line_bytes - zs.avail_out;
}

// zlib's message for a result code (the stream's own text when it has one).
char const *zerror(int r)
{
  if (zs.msg)
    return zs.msg;
  switch (r)
    {
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "unknown";
    }
}

void report(char const *fmt, int r)
{
  char text[96];
  int n = ksnprintf(text, sizeof(text), fmt, zerror(r));
  out(text, size_t(n) < sizeof(text) ? size_t(n) : sizeof(text) - 1);
}

void end_deflate()
{
  if (deflate_ready)
    deflateEnd(&zs);
  close_stream();
}

} // namespace

void init(void *h, Mword size, Output o)
{
  heap.base = static_cast<char *>(h);
  heap.size = size;
  heap.used = 0;
  memset(heap.base, 0, size);
  for (void *&slot : heap.slots)
    slot = nullptr;
  output = o;
}

bool open() { return stream_open; }
Mword peak_use() { return heap.peak; }

int start(char const *name)
{
  if (stream_open)
    end_deflate();
  heap.used = 0;
  for (void *&slot : heap.slots)
    slot = nullptr;
  out("\r\nbegin 644 ", 12);
  out(name, strlen(name));
  out("\r\n", 2);
  static unsigned char const header[10] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3 };
  memcpy(line, header, sizeof(header));
  line_used = sizeof(header);
  memset(&zs, 0, sizeof(zs));
  zs.zalloc = alloc;
  zs.zfree = release;
  stream_open = true;
  int r = deflateInit2_(&zs, 9, Z_DEFLATED, -14, 6, Z_DEFAULT_STRATEGY, ZLIB_VERSION, int(sizeof(zs)));
  if (r != Z_OK)
    {
      report("Error \"%s\" in deflateInit()\n", r);
      close_stream();
      return -1;
    }
  deflate_ready = true;
  crc = crc32(0, nullptr, 0);
  return 0;
}

int write(char const *data, size_t len)
{
  if (!stream_open || !deflate_ready)
    return -1;
  if (len == 0)
    return 0;
  zs.next_in = const_cast<Bytef *>(reinterpret_cast<Bytef const *>(data));   // deflate only reads it
  zs.avail_in = uInt(len);
  while (zs.avail_in)
    {
      if (line_used == Line_bytes)
        flush_line();
      point_output();
      int r = deflate(&zs, Z_NO_FLUSH);
      take_output();
      if (r != Z_OK && r != Z_BUF_ERROR)
        {
          report("Error \"%s\" in deflate()\n", r);
          end_deflate();
          return -1;
        }
    }
  crc = crc32(crc, reinterpret_cast<Bytef const *>(data), uInt(len));
  return 0;
}

int finish()
{
  if (!stream_open || !deflate_ready)
    {
      close_stream();
      return -1;
    }
  int r;
  do
    {
      if (line_used == Line_bytes)
        flush_line();
      point_output();
      r = deflate(&zs, Z_FINISH);
      take_output();
    }
  while (r == Z_OK || (r == Z_BUF_ERROR && line_used == Line_bytes));
  int result = 0;
  if (r == Z_STREAM_END)
    {
      unsigned char trailer[8];
      Mword size = zs.total_in;
      for (unsigned i = 0; i < 4; ++i)
        {
          trailer[i] = uint8_t(crc >> (8 * i));
          trailer[4 + i] = uint8_t(size >> (8 * i));
        }
      for (unsigned char b : trailer)
        {
          if (line_used == Line_bytes)
            flush_line();
          line[line_used++] = b;
        }
      flush_line();
      out("`", 1);
      out("\r\nend\r\n", 7);
    }
  else
    {
      report("Error \"%s\" deflate() (flush)\n", r);
      result = -1;
    }
  end_deflate();
  return result;
}

} // namespace Gzip
