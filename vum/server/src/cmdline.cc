#include "cmdline.h"
#include <string.h>
#include "debug.h"

namespace Vum {

namespace {
Dbg const warn(Dbg::Warn);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t text_len(Text t)
{
  size_t n = 0;
  while (n < t.len && t.s[n])
    ++n;
  return n;
}

bool starts_with(Text t, char const *p)
{
  size_t n = strlen(p);
  return t.len >= n && memcmp(t.s, p, n) == 0;
}

bool equals(Text t, char const *p) { return strlen(p) == t.len && memcmp(t.s, p, t.len) == 0; }
}

Flag_name const debug_flag_names[] = {
  { "info", 0x1 }, { "nfo", 0x1 }, { "warn", 0x2 }, { "boot", 0x4 }, { "server", 0x10 },
  { "svr", 0x10 }, { "exceptions", 0x20 }, { "exc", 0x20 }, { "loader", 0x80 },
  { "ldr", 0x80 }, { "ns", 0x400 }, { "all", 0xffffffff }, { nullptr, 0 },
};

Flag_name const loader_flag_names[] = {
  { "pre_alloc", 0x1 }, { "eager_map", 0x1 }, { "all_segs_cow", 0x2 },
  { "pinned_segs", 0x4 }, { "exit", 0x10 }, { nullptr, 0 },
};

Word next_word(Text t)
{
  Word w;
  size_t const n = text_len(t);
  size_t i = 0;
  while (i < n && is_space(t.s[i]))
    ++i;
  if (i == n)
    return w;
  size_t start = i, stop;
  char const q = t.s[i];
  if (q == '\'' || q == '"')
    {
      start = ++i;
      while (i < n && t.s[i] != q)
        ++i;
      if (i == n)
        return Word();
      stop = i;
    }
  else
    {
      while (i < n && !is_space(t.s[i]))
        ++i;
      stop = i;
    }
  w.word = Text{ t.s + start, stop - start };
  // The rest begins behind the character that ended the word, but never behind the
  // end of the text.
  size_t r = i < n ? i + 1 : n;
  w.rest = Text{ t.s + r, n - r };
  return w;
}

namespace {

// A piece written as a number: decimal, or hexadecimal after "0x"; false for anything
// else (a name, a bad digit, more than 32 bits).
bool flag_number(Text piece, unsigned *out)
{
  if (!piece.len || piece.s[0] < '0' || piece.s[0] > '9')
    return false;
  size_t i = 0;
  unsigned base = 10;
  if (piece.len > 2 && piece.s[0] == '0' && (piece.s[1] == 'x' || piece.s[1] == 'X'))
    {
      base = 16;
      i = 2;
    }
  unsigned long long v = 0;
  for (; i < piece.len; ++i)
    {
      char const c = piece.s[i];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = unsigned(c - '0');
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = unsigned(c - 'a' + 10);
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = unsigned(c - 'A' + 10);
      else
        return false;
      v = v * base + d;
      if (v > 0xffffffffull)
        return false;
    }
  *out = unsigned(v);
  return true;
}

} // namespace

unsigned parse_flags(Flag_name const *table, Text option, Text value)
{
  unsigned r = 0;
  size_t i = 0;
  while (i < value.len)
    {
      size_t j = i;
      while (j < value.len && value.s[j] != ',' && value.s[j] != '|' && value.s[j] != '+')
        ++j;
      Text piece{ value.s + i, j - i };
      if (piece.empty())
        break;
      Flag_name const *f = table;
      while (f->name && !equals(piece, f->name))
        ++f;
      unsigned number;
      if (f->name)
        r |= f->value;
      else if (flag_number(piece, &number))
        r |= number;
      else
        warn.printf("ignore unknown argument for %.*s: '%.*s'\n", int(option.len ? option.len - 1 : 0),
                    option.s, int(piece.len), piece.s);
      i = j + 1;
    }
  return r;
}

namespace {
struct Option
{
  char const *name;
  void (*set)(Settings &, Text option, Text value);
};

Option const options[] = {
  { "--debug=", [](Settings &s, Text o, Text v) { s.debug = parse_flags(debug_flag_names, o, v); } },
  { "--init=", [](Settings &s, Text, Text v) { s.init = v; } },
  { "--tavo-dbg=", [](Settings &s, Text o, Text v) { s.tavo_dbg = parse_flags(debug_flag_names, o, v); } },
  { "--ldr-flags=", [](Settings &s, Text o, Text v) { s.ldr_flags = parse_flags(loader_flag_names, o, v); } },
};

void long_option(Text w, Settings &s)
{
  for (Option const &o : options)
    if (starts_with(w, o.name))
      {
        size_t n = strlen(o.name);
        o.set(s, Text{ o.name, n }, Text{ w.s + n, w.len - n });
        return;
      }
  warn.printf("unknown command-line option '%.*s'\n", int(w.len), w.s);
}
}

void parse_cmdline(Text cmdline, Settings &s)
{
  Word w = next_word(cmdline);          // the root task's own name
  if (w.word.empty())
    return;
  for (w = next_word(w.rest); !w.word.empty(); w = next_word(w.rest))
    {
      Text const word = w.word;
      if (word.s[0] != '-')
        {
          // From this word to the end; a quoted word keeps its opening quote.
          char const *from = word.s;
          if (from > cmdline.s && (from[-1] == '\'' || from[-1] == '"'))
            --from;
          s.init_args = Text{ from, size_t(w.rest.s + w.rest.len - from) };
          return;
        }
      if (equals(word, "--"))
        {
          s.init_args = w.rest;
          return;
        }
      if (word.len == 1)
        warn.printf("empty command-line option '%.*s'\n", int(word.len), word.s);
      else if (word.s[1] == '-')
        long_option(word, s);
      else
        for (size_t i = 1; i < word.len; ++i)
          warn.printf("unknown command-line option '%c'\n", word.s[i]);
    }
}

} // namespace Vum
