// Compressed dumps: the exact empty stream, the line form, a round trip through
// zlib's inflate, the heap the stream needs, and running out of it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "debugger/gzip_stream.h"
#include "fakes/fakes.h"
#include "zlib.h"

namespace {

std::string out;
void collect(char const *s, size_t n) { out.append(s, n); }

std::vector<char> heap(Gzip::Heap_size);

struct Gzip_stream : ::testing::Test
{
  void SetUp() override
  {
    out.clear();
    Gzip::init(heap.data(), Mword(heap.size()), collect);
  }
};

std::string body_lines(std::string const &text, std::vector<std::string> *lines)
{
  std::string const begin = "\r\nbegin 644 telv.gz\r\n", end = "`\r\nend\r\n";
  EXPECT_EQ(text.compare(0, begin.size(), begin), 0);
  EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
  std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
  size_t at = 0;
  while (at < body.size())
    {
      size_t nl = body.find("\r\n", at);
      lines->push_back(body.substr(at, nl - at));
      at = nl + 2;
    }
  return body;
}

// uudecode of the data lines.
std::vector<unsigned char> decode(std::vector<std::string> const &lines)
{
  std::vector<unsigned char> bytes;
  for (std::string const &l : lines)
    {
      unsigned n = (l[0] - 32) & 0x3f;
      auto v = [&](size_t i) { return unsigned((l[i] - 32) & 0x3f); };
      for (unsigned i = 0, k = 1; i < n; i += 3, k += 4)
        {
          unsigned char b[3] = { uint8_t(v(k) << 2 | v(k + 1) >> 4), uint8_t(v(k + 1) << 4 | v(k + 2) >> 2),
                                 uint8_t(v(k + 2) << 6 | v(k + 3)) };
          for (unsigned j = 0; j < 3 && i + j < n; ++j)
            bytes.push_back(b[j]);
        }
    }
  return bytes;
}

voidpf host_alloc(voidpf, uInt n, uInt size) { return calloc(n, size); }
void host_free(voidpf, voidpf p) { free(p); }

std::string gunzip(std::vector<unsigned char> const &gz)
{
  z_stream s{};
  s.zalloc = host_alloc;
  s.zfree = host_free;
  EXPECT_EQ(inflateInit2_(&s, 16 + 15, ZLIB_VERSION, int(sizeof(s))), Z_OK);
  s.next_in = const_cast<Bytef *>(gz.data());
  s.avail_in = uInt(gz.size());
  std::string text;
  int r;
  do
    {
      char buf[4096];
      s.next_out = reinterpret_cast<Bytef *>(buf);
      s.avail_out = sizeof(buf);
      r = inflate(&s, Z_NO_FLUSH);
      text.append(buf, sizeof(buf) - s.avail_out);
    }
  while (r == Z_OK);
  EXPECT_EQ(r, Z_STREAM_END);    // the trailer's CRC and size were right
  inflateEnd(&s);
  return text;
}

TEST_F(Gzip_stream, empty_stream_exactly)
{
  ASSERT_EQ(Gzip::start("telv.gz"), 0);
  EXPECT_EQ(Gzip::write("", 0), 0);          // a zero-length write changes nothing
  ASSERT_EQ(Gzip::finish(), 0);
  EXPECT_EQ(out, "\r\nbegin 644 telv.gz\r\n4'XL(`````````P,`````````````\r\n`\r\nend\r\n");
  EXPECT_FALSE(Gzip::open());
}

TEST_F(Gzip_stream, incompressible_data_gives_full_lines_and_round_trips)
{
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 4500; ++i)
    {
      x = x * 1103515245 + 12345;
      data += char(x >> 24);
    }
  ASSERT_EQ(Gzip::start("telv.gz"), 0);
  ASSERT_EQ(Gzip::write(data.data(), data.size()), 0);
  ASSERT_EQ(Gzip::finish(), 0);
  std::vector<std::string> lines;
  body_lines(out, &lines);
  ASSERT_GT(lines.size(), 100u);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].size(), 61u) << i;
  EXPECT_EQ(gunzip(decode(lines)), data);
}

TEST_F(Gzip_stream, hundred_kilobytes_of_text_within_the_heap)
{
  std::string text;
  for (int i = 0; text.size() < 100 * 1024; ++i)
    text += " 0 timer: p:0xf040f000 \"\" 00000000 00000000 " + std::to_string(i * 7919) + "\n";
  ASSERT_EQ(Gzip::start("telv.gz"), 0);
  for (size_t at = 0; at < text.size(); at += 1000)
    ASSERT_EQ(Gzip::write(text.data() + at, std::min<size_t>(1000, text.size() - at)), 0);
  ASSERT_EQ(Gzip::finish(), 0);
  std::vector<std::string> lines;
  body_lines(out, &lines);
  EXPECT_EQ(gunzip(decode(lines)), text);
  EXPECT_LT(Gzip::peak_use(), Mword(Gzip::Heap_size));
}

TEST_F(Gzip_stream, exhausted_heap_closes_the_stream_before_the_panic)
{
  Gzip::init(heap.data(), 0x1000, collect);
  EXPECT_THROW(Gzip::start("telv.gz"), Fake::Kernel_stop);
  EXPECT_FALSE(Gzip::open());
  // What a panic does next (switching the Gzip consoles off) finds nothing to finish.
  EXPECT_EQ(Gzip::finish(), -1);
  EXPECT_EQ(Gzip::write("x", 1), -1);
}

} // namespace
