#include "debugger/views/kinfo_text.h"
#include "debugger/string_buffer.h"

namespace Kinfo_text {

namespace {
typedef unsigned long long ull;
}

char const *mem_type_name(unsigned type)
{
  static char const *const names[16] = {
    "Undefined", "Conventional", "Reserved", "Dedicated", "Shared", "(undef)", "(undef)",
    "(undef)", "(undef)", "(undef)", "(undef)", "(undef)", "(undef)", "(undef)",
    "Bootloader", "Arch",
  };
  return names[type & 0xf];
}

void kip_dump(String_buffer &b, Qb::Kip const *kip, Address shown)
{
  b.printf("KIP @ %p\n", reinterpret_cast<void *>(shown));
  b.printf("magic: %.4s  version: 0x%x\n", reinterpret_cast<char const *>(&kip->magic),
           unsigned(kip->version));
  b.printf("freq_cpu: %llukHz\n", ull(kip->freq_cpu));
  b.printf("kalvo_ip: %016llx\n", ull(kip->kalvo_ip));
  b.printf("root_ip:   %016llx\n", ull(kip->root_ip));
  unsigned count = kip->mem_info_count;
  b.printf("Memory (max %u descriptors):\n", count);
  // The descriptors must lie inside the page, whatever its words say.
  Mword off = kip->mem_info_offset;
  if (off > 0x1000 || count > (0x1000 - off) / sizeof(Qb::Mem_desc))
    count = 0;
  auto const *d = reinterpret_cast<Qb::Mem_desc const *>(reinterpret_cast<char const *>(kip) + off);
  for (unsigned i = 0; i < count; ++i)
    {
      if (!d[i].type())
        continue;
      b.printf(" %2u:", i + 1);
      b.printf("%s [%016llx-%016llx] %s\n", d[i].is_virtual() ? "virt" : "phys",
               ull(d[i].start()), ull(d[i].h | 0x3ffu) + 1, mem_type_name(d[i].type()));
    }
  b.printf("user_ptr: %016llx   acpi_rsdp_addr: %016llx\n", ull(kip->user_ptr),
           ull(kip->acpi_rsdp_addr));
  b.printf("Kernel features:");
  char const *s = kip->version_string();
  char const *end = reinterpret_cast<char const *>(kip) + 0x900;
  // Past the version text: NUL-terminated features up to an empty one.
  while (s < end && *s)
    ++s;
  for (++s; s < end && *s;)
    {
      Mword n = 0;
      while (s + n < end && s[n])
        ++n;
      b.printf(" %.*s", int(n), s);
      s += n + 1;
    }
  b.printf("\n");
}

void register_line(String_buffer &b, char const *name, bool readable, Mword value)
{
  int len = 0;
  while (name[len])
    ++len;
  int pad = 47 - len;
  b.printf("%s:%*s", name, pad > 0 ? pad : 0, "");
  if (readable)
    b.printf("%08lx\n", static_cast<unsigned long>(value));
  else
    b.printf("n/a\n");
}

void cache_type_line(String_buffer &b, Mword ctr)
{
  b.printf("  D-size: %ld   dP: %ld  I-size: %ld iP: %ld\n", long(512 << ((ctr >> 18) & 0xf)),
           long((ctr >> 23) & 1), long(512 << ((ctr >> 6) & 0xf)), long((ctr >> 11) & 1));
}

namespace {

// n words, numbered from 0, four a line; a last short line ends with e too.
void word_rows(String_buffer &b, Mword const *w, unsigned n, char const *e)
{
  for (unsigned i = 0; i < n; ++i)
    b.printf("%2u:%16lx%s", i, static_cast<unsigned long>(w[i]), i % 4 == 3 ? e : " ");
  if (n % 4)
    b.printf("%s", e);
}

}

void utcb_print(String_buffer &b, Mword const *words, char const *e)
{
  enum : unsigned { Mrs = 63, Reserved = 63, Buf_desc = 64, Brs = 65, Nbrs = 58, Error = 123,
                    Free_marker = 124, User = 125 };
  typedef unsigned long ul;
  b.printf("Values:%s", e);
  word_rows(b, words, Mrs, e);
  b.printf("Reserved:    %16lx%s", ul(words[Reserved]), e);
  b.printf("Buffers: dsc=%16lx%s", ul(words[Buf_desc]), e);
  word_rows(b, words + Brs, Nbrs, e);
  b.printf("Free marker: %08lx%s", ul(words[Free_marker]), e);
  b.printf("Error:       %16lx%s", ul(words[Error]), e);
  b.printf("User values: %16lx %16lx %16lx%s", ul(words[User]), ul(words[User + 1]),
           ul(words[User + 2]), e);
}

} // namespace Kinfo_text
