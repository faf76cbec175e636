// The kernel's printf core. It formats straight into a sink piece by piece: no
// allocation, no recursion, and a digit buffer only as large as a 64-bit octal number,
// so that any width or precision is produced as padding runs, never in a buffer.
#include "platform/libc/kformat.h"

namespace {

// One parsed conversion directive.
struct Spec
{
  bool left = false;        // '-'
  bool zero = false;        // '0'
  bool space = false;       // ' '
  bool plus = false;        // '+'
  bool alt = false;         // '#'
  int width = 0;
  int precision = -1;       // -1: none given
  enum Length { None, Hh, H, L, Ll, Z, T, J } length = None;
};

// Digits, '*', and a numeric overflow all saturate, so that a silly format cannot
// cause signed overflow; the result is then merely a very long field.
enum : int { Max_field = 0x7fffffff };

class Formatter
{
public:
  explicit Formatter(Format_sink &sink) : _sink(sink) {}

  int run(char const *fmt, va_list *args);

private:
  Format_sink &_sink;
  size_t _count = 0;

  void put(char const *s, size_t len)
  {
    if (len == 0)
      return;
    _sink.put(s, len);
    _count += len;
  }

  void pad(char c, int n);
  char const *parse(char const *p, Spec &spec, va_list *args);
  void convert(char conv, Spec const &spec, va_list *args);
  void integer(Unsigned64 magnitude, bool negative, bool is_signed, unsigned base,
               bool upper, Spec spec);
  void pointer(void const *p, Spec spec);
  void text(char const *s, Spec const &spec);
  void character(char c, Spec const &spec);

  static Signed64 signed_arg(Spec::Length length, va_list *args);
  static Unsigned64 unsigned_arg(Spec::Length length, va_list *args);
};

void Formatter::pad(char c, int n)
{
  static char const spaces[16] = { ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
  static char const zeros[16] = { '0', '0', '0', '0', '0', '0', '0', '0',
                                  '0', '0', '0', '0', '0', '0', '0', '0' };
  char const *run = c == '0' ? zeros : spaces;
  while (n > 0)
    {
      int chunk = n < 16 ? n : 16;
      put(run, chunk);
      n -= chunk;
    }
}

int saturating_digit(int value, char digit)
{
  int d = digit - '0';
  if (value > (Max_field - d) / 10)
    return Max_field;
  return value * 10 + d;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads flags, width, precision and length of one directive; p points just past '%'.
// Returns the position of the conversion character.
char const *Formatter::parse(char const *p, Spec &spec, va_list *args)
{
  for (;; ++p)
    {
      if (*p == '-') spec.left = true;
      else if (*p == '0') spec.zero = true;
      else if (*p == ' ') spec.space = true;
      else if (*p == '+') spec.plus = true;
      else if (*p == '#') spec.alt = true;
      else break;
    }

  if (*p == '*')
    {
      int w = va_arg(*args, int);
      // A negative width from the argument list means '-' and its magnitude.
      if (w < 0)
        {
          spec.left = true;
          w = w == -Max_field - 1 ? Max_field : -w;
        }
      spec.width = w;
      ++p;
    }
  else
    for (; is_digit(*p); ++p)
      spec.width = saturating_digit(spec.width, *p);

  if (*p == '.')
    {
      ++p;
      if (*p == '*')
        {
          int prec = va_arg(*args, int);
          spec.precision = prec < 0 ? -1 : prec;   // negative: as if none was given
          ++p;
        }
      else
        {
          spec.precision = 0;
          for (; is_digit(*p); ++p)
            spec.precision = saturating_digit(spec.precision, *p);
        }
    }

  switch (*p)
    {
    case 'h':
      ++p;
      if (*p == 'h') { spec.length = Spec::Hh; ++p; }
      else spec.length = Spec::H;
      break;
    case 'l':
      ++p;
      if (*p == 'l') { spec.length = Spec::Ll; ++p; }
      else spec.length = Spec::L;
      break;
    case 'z': spec.length = Spec::Z; ++p; break;
    case 't': spec.length = Spec::T; ++p; break;
    case 'j': spec.length = Spec::J; ++p; break;
    default: break;
    }
  return p;
}

// Integer arguments narrower than int arrive promoted to int; the cast restores the
// value the caller meant ("%hhd" of 255 prints -1).
Signed64 Formatter::signed_arg(Spec::Length length, va_list *args)
{
  switch (length)
    {
    case Spec::Hh: return static_cast<signed char>(va_arg(*args, int));
    case Spec::H:  return static_cast<short>(va_arg(*args, int));
    case Spec::L:  return va_arg(*args, long);
    case Spec::Ll: return va_arg(*args, long long);
    case Spec::Z:  return static_cast<Signed64>(static_cast<ptrdiff_t>(va_arg(*args, size_t)));
    case Spec::T:  return va_arg(*args, ptrdiff_t);
    case Spec::J:  return va_arg(*args, intmax_t);
    default:       return va_arg(*args, int);
    }
}

Unsigned64 Formatter::unsigned_arg(Spec::Length length, va_list *args)
{
  switch (length)
    {
    case Spec::Hh: return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Spec::H:  return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Spec::L:  return va_arg(*args, unsigned long);
    case Spec::Ll: return va_arg(*args, unsigned long long);
    case Spec::Z:  return va_arg(*args, size_t);
    case Spec::T:  return static_cast<size_t>(va_arg(*args, ptrdiff_t));
    case Spec::J:  return va_arg(*args, uintmax_t);
    default:       return va_arg(*args, unsigned);
    }
}

// Layout: [spaces][sign or 0x][zeros][digits][spaces].
void Formatter::integer(Unsigned64 magnitude, bool negative, bool is_signed, unsigned base,
                        bool upper, Spec spec)
{
  char const *digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];                 // 22 octal digits hold 2^64 - 1
  int n = 0;
  // Most values fit a word; only the rest pays for the library's 64-bit division.
  Unsigned64 v = magnitude;
  for (; v > 0xffffffffu; v /= base)
    digits[sizeof(digits) - 1 - n++] = digit_chars[v % base];
  for (Mword w = static_cast<Mword>(v); w != 0; w /= base)
    digits[sizeof(digits) - 1 - n++] = digit_chars[w % base];

  // "%#o" makes the first digit a zero, also for the value zero at precision 0.
  if (spec.alt && base == 8 && spec.precision <= n)
    spec.precision = n + 1;
  // C's default precision is 1: the value zero is one "0", except at an explicit 0.
  int precision = spec.precision < 0 ? 1 : spec.precision;

  char prefix[2];
  int prefix_len = 0;
  if (is_signed)
    {
      if (negative) prefix[prefix_len++] = '-';
      else if (spec.plus) prefix[prefix_len++] = '+';
      else if (spec.space) prefix[prefix_len++] = ' ';
    }
  else if (spec.alt && base == 16 && magnitude != 0)
    {
      prefix[prefix_len++] = '0';
      prefix[prefix_len++] = upper ? 'X' : 'x';
    }

  int zeros = precision > n ? precision - n : 0;
  int body = prefix_len + zeros + n;
  // The '0' flag fills the field with zeros after the sign, unless '-' or a precision
  // says otherwise.
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > body)
    {
      zeros += spec.width - body;
      body = spec.width;
    }
  int fill = spec.width > body ? spec.width - body : 0;

  if (!spec.left)
    pad(' ', fill);
  put(prefix, prefix_len);
  pad('0', zeros);
  put(digits + sizeof(digits) - n, n);
  if (spec.left)
    pad(' ', fill);
}

// "%p": 0x and eight hex digits on this 32-bit system, also for the null pointer.
void Formatter::pointer(void const *p, Spec spec)
{
  spec.alt = false;
  spec.zero = false;
  spec.precision = 2 * sizeof(void *);
  if (!spec.left && spec.width > 0)
    pad(' ', spec.width - 2 - spec.precision);
  put("0x", 2);
  Spec digits = spec;
  digits.width = 0;
  integer(reinterpret_cast<uintptr_t>(p), false, false, 16, false, digits);
  if (spec.left)
    pad(' ', spec.width - 2 - spec.precision);
}

void Formatter::text(char const *s, Spec const &spec)
{
  // A null string prints as a marker rather than faulting in the kernel.
  if (!s)
    s = "(null)";
  size_t len = 0;
  if (spec.precision < 0)
    while (s[len])
      ++len;
  else
    while (len < static_cast<size_t>(spec.precision) && s[len])
      ++len;

  int fill = spec.width > 0 && static_cast<size_t>(spec.width) > len
             ? spec.width - static_cast<int>(len) : 0;
  if (!spec.left)
    pad(' ', fill);
  put(s, len);
  if (spec.left)
    pad(' ', fill);
}

void Formatter::character(char c, Spec const &spec)
{
  int fill = spec.width > 1 ? spec.width - 1 : 0;
  if (!spec.left)
    pad(' ', fill);
  put(&c, 1);
  if (spec.left)
    pad(' ', fill);
}

void Formatter::convert(char conv, Spec const &spec, va_list *args)
{
  switch (conv)
    {
    case 'd':
    case 'i':
      {
        Signed64 v = signed_arg(spec.length, args);
        // 0 - v in unsigned arithmetic is the magnitude, also of the most negative value.
        Unsigned64 magnitude = v < 0 ? Unsigned64(0) - Unsigned64(v) : Unsigned64(v);
        integer(magnitude, v < 0, true, 10, false, spec);
        break;
      }
    case 'u': integer(unsigned_arg(spec.length, args), false, false, 10, false, spec); break;
    case 'x': integer(unsigned_arg(spec.length, args), false, false, 16, false, spec); break;
    case 'X': integer(unsigned_arg(spec.length, args), false, false, 16, true, spec); break;
    case 'o': integer(unsigned_arg(spec.length, args), false, false, 8, false, spec); break;
    case 'c': character(static_cast<char>(va_arg(*args, int)), spec); break;
    case 's': text(va_arg(*args, char const *), spec); break;
    case 'p': pointer(va_arg(*args, void const *), spec); break;
    default: break;
    }
}

bool known_conversion(char c)
{
  switch (c)
    {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
    case 'c': case 's': case 'p':
      return true;
    default:
      return false;
    }
}

int Formatter::run(char const *fmt, va_list *args)
{
  char const *p = fmt;
  while (*p)
    {
      char const *start = p;
      while (*p && *p != '%')
        ++p;
      put(start, p - start);
      if (!*p)
        break;

      char const *directive = p++;
      if (*p == '%')
        {
          put("%", 1);
          ++p;
          continue;
        }

      Spec spec;
      p = parse(p, spec, args);
      if (known_conversion(*p))
        convert(*p++, spec, args);
      else
        {
          // Unknown conversions (and "%n", which would write through an argument)
          // are printed as written, so the fault shows in the output. No argument is
          // taken for them beyond a '*' already read.
          if (*p)
            ++p;
          put(directive, p - directive);
        }
    }
  return _count > size_t(Max_field) ? Max_field : static_cast<int>(_count);
}

// Keeps the first size - 1 characters and counts the rest.
class Buffer_sink final : public Format_sink
{
public:
  Buffer_sink(char *buf, size_t size) : _buf(buf), _room(size ? size - 1 : 0) {}

  void put(char const *s, size_t len) override
  {
    size_t n = len < _room - _used ? len : _room - _used;
    for (size_t i = 0; i < n; ++i)
      _buf[_used + i] = s[i];
    _used += n;
  }

  void terminate(size_t size)
  {
    if (size > 0)
      _buf[_used] = '\0';
  }

private:
  char *_buf;
  size_t _room;
  size_t _used = 0;
};

} // namespace

int kvformat(Format_sink &sink, char const *fmt, va_list args)
{
  va_list ap;
  va_copy(ap, args);
  int n = Formatter(sink).run(fmt, &ap);
  va_end(ap);
  return n;
}

int kvsnprintf(char *buf, size_t size, char const *fmt, va_list args)
{
  Buffer_sink sink(buf, size);
  int n = kvformat(sink, fmt, args);
  sink.terminate(size);
  return n;
}

int ksnprintf(char *buf, size_t size, char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int n = kvsnprintf(buf, size, fmt, args);
  va_end(args);
  return n;
}
