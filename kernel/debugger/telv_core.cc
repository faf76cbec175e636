// The command loop, the argument scanner, help, pager and prompt.
#include "debugger/telv_core.h"
#include "debugger/push_console.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_hooks.h"
#include "debugger/telv_io.h"
#include "platform/console/key_codes.h"
#include "platform/libc/kformat.h"
#include "platform/libc/kstring.h"

namespace Telv {

namespace {

State the_state;
Io *the_io;
Push_console *push_console;
bool pushed_mode;                    // a command string runs: an empty push ring is Enter

// The rest of a typed long-mode line: what the command's scanner reads, then Enter.
char line_input[Long_line_max + 1];
unsigned line_pos, line_len;
bool line_active;

Format_letter_fn format_letters[26];

struct Console_sink : Format_sink
{
  void put(char const *s, size_t len) override { write(s, len); }
};

bool is_end_key(int k) { return k == Key_enter || k == '\n' || k == ' '; }
bool is_erase_key(int k) { return k == Key_bs || k == Key_del; }
bool printable(int k) { return k >= 32 && k < 127; }

} // namespace

void (*on_enter_hook)() = nullptr;
void (*on_leave_hook)() = nullptr;

State &state() { return the_state; }
void set_io(Io *io) { the_io = io; }
Io *io() { return the_io; }
void set_push_console(Push_console *c) { push_console = c; }

// Output -------------------------------------------------------------------

void write(char const *text, size_t len)
{
  if (the_io)
    the_io->write(text, len);
}

void puts(char const *text) { write(text, strlen(text)); }

void putchar(int c)
{
  char ch = char(c);
  write(&ch, 1);
}

int vprintf(char const *fmt, va_list args)
{
  Console_sink sink;
  return kvformat(sink, fmt, args);
}

int printf(char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int r = vprintf(fmt, args);
  va_end(args);
  return r;
}

// Display helpers -------------------------------------------------------------

void cursor(unsigned row, unsigned col)
{
  printf("\033[%u;%uH", row ? row : 1, col ? col : 1);
}

void scroll_region(unsigned top, unsigned bottom)
{
  if (top == 0 && bottom == 0)
    puts("\033[r");
  else
    printf("\033[%u;%ur", top, bottom);
}

void clear_screen(int mode)
{
  State &s = the_state;
  if (mode == 1)
    {
      cursor(s.height, 1);
      for (unsigned i = 0; i < s.height; ++i)
        puts("\n\033[K");
    }
  else
    {
      cursor(1, 1);
      for (unsigned i = 0; i + 1 < s.height; ++i)
        puts("\033[K\n");
    }
  cursor(1, 1);
}

void line()
{
  for (unsigned i = 0; i < the_state.width; ++i)
    putchar('-');
}

unsigned escape_length(char const *text)
{
  unsigned n = 0;
  for (char const *p = text; *p; ++p)
    {
      if (p[0] != '\033' || p[1] != '[')
        continue;
      char const *q = p + 2;
      while (*q && *q != 'm')
        ++q;
      if (!*q)
        break;
      n += unsigned(q - p + 1);
      p = q;
    }
  return n;
}

unsigned visible_length(char const *text) { return unsigned(strlen(text)) - escape_length(text); }

void echo(int key)
{
  if (!the_state.long_mode && printable(key))
    putchar(key);
}

void prompt_line(char const *name, char const *message, char const *fmt, ...)
{
  State &s = the_state;
  cursor(s.height, 1);
  puts(s.prompt_color);
  run_prompt_hooks();
  unsigned used;
  if (name)
    {
      printf("%s: ", name);
      used = visible_length(name) + 2;
    }
  else
    {
      puts(s.long_mode ? "telv# " : "telv: ");
      used = 6;
    }
  puts("\033[m");
  if (fmt && !(fmt[0] == '_' && fmt[1] == 0))
    {
      static char text[128];
      va_list args;
      va_start(args, fmt);
      kvsnprintf(text, sizeof(text), fmt, args);
      va_end(args);
      puts(text);
      used += visible_length(text);
    }
  if (!message)
    {
      puts("\033[K");
      return;
    }
  unsigned left = s.width > used ? s.width - used : 0;
  unsigned vis = visible_length(message);
  if (vis + 1 < left)
    printf("%*.*s", int(left - 1 + escape_length(message)), int(strlen(message)), message);
  else if (left > 4)
    printf(" %*.*s...", int(left - 4), int(left - 4), message);
}

void clear_prompt_line()
{
  cursor(the_state.height, 6);
  puts("\033[K");
}

// Input -----------------------------------------------------------------------

int get_key()
{
  State &s = the_state;
  if (s.pending_char != -1)
    {
      int c = s.pending_char;
      s.pending_char = -1;
      return c;
    }
  if (line_active)
    {
      if (line_pos < line_len)
        return line_input[line_pos++];
      line_active = false;
      return Key_enter;
    }
  for (;;)
    {
      if (push_console && push_console->char_avail() > 0)
        return push_console->getchar(false);
      if (pushed_mode)
        return Key_enter;
      int c = the_io ? the_io->poll_key() : -1;
      if (c == Key_esc)
        return Key_esc_char;
      if (c != -1)
        return c;
      if (!the_io)
        return Key_esc_char;
      the_io->idle();
    }
}

namespace {

int digit_value(int key)
{
  if (key >= '0' && key <= '9')
    return key - '0';
  if (key >= 'a' && key <= 'f')
    return key - 'a' + 10;
  if (key >= 'A' && key <= 'F')
    return key - 'A' + 10;
  return 99;
}

} // namespace

bool read_number(Unsigned64 *out, unsigned max_digits, unsigned base, int first_key,
                 bool allow_minus, bool *negative)
{
  Unsigned64 v = 0;
  unsigned digits = 0;
  bool neg = false, prefix_done = false;
  bool auto_base = base == 0;
  if (auto_base)
    base = 10;
  for (int key = first_key != -1 ? first_key : get_key();; key = get_key())
    {
      if (key == Key_esc_char)
        return false;
      if (key == ' ' && digits == 0 && !neg && !prefix_done)
        continue;                    // blanks before the number
      if (is_end_key(key))
        break;
      if (is_erase_key(key))
        {
          if (digits)
            {
              v /= base;
              --digits;
              puts("\b \b");
            }
          else if (neg)
            {
              neg = false;
              puts("\b \b");
            }
          continue;
        }
      if (allow_minus && key == '-' && digits == 0 && !neg)
        {
          neg = true;
          echo(key);
          continue;
        }
      // "0x" switches to (or stays in) base 16: only right after a single leading 0.
      if (key == 'x' && digits == 1 && v == 0 && !prefix_done && (base == 16 || auto_base))
        {
          base = 16;
          digits = 0;
          prefix_done = true;
          echo(key);
          continue;
        }
      int d = digit_value(key);
      if (d >= int(base))
        continue;
      if (auto_base && digits == 0 && d == 0 && !prefix_done)
        base = 8;                    // a leading 0: octal unless an 'x' follows
      if (auto_base && base == 8 && digits == 1 && v == 0 && key == 'x')
        continue;
      if (v <= (~Unsigned64(0) - unsigned(d)) / base)
        v = v * base + unsigned(d);
      else
        v = ~Unsigned64(0);          // saturates instead of wrapping
      ++digits;
      echo(key);
      if (max_digits && digits == max_digits)
        break;
    }
  if (digits == 0)
    return false;
  *out = v;
  if (negative)
    *negative = neg;
  return true;
}

bool read_object_ref(Mword *value, bool *by_address)
{
  int key = get_key();
  *by_address = key == 'P';
  if (*by_address)
    {
      echo(key);
      key = -1;
    }
  Unsigned64 v;
  if (!read_number(&v, 8, 16, key))
    return false;
  *value = Mword(v);
  return true;
}

bool read_line(char *buf, size_t size)
{
  size_t n = strlen(buf);
  for (;;)
    {
      int key = get_key();
      if (key == Key_esc_char)
        {
          clear_prompt_line();
          return false;
        }
      if (key == Key_enter || key == '\n')
        return true;
      if (is_erase_key(key))
        {
          if (n)
            {
              buf[--n] = 0;
              puts("\b \b");
            }
          continue;
        }
      if (printable(key) && n + 1 < size)
        {
          buf[n++] = char(key);
          buf[n] = 0;
          putchar(key);
        }
    }
}

bool page_break(int &lines)
{
  State &s = the_state;
  if (++lines < int(s.height) - 3)
    return true;
  puts("--- CR: line, SPACE: page, ESC: abort ---");
  int key = get_key();
  puts("\r\033[K");
  if (key == Key_enter || key == '\n')
    {
      --lines;
      return true;
    }
  if (key == Key_esc_char || key == '^' || key == 'q')
    {
      if (!s.long_mode)
        putchar('\n');
      return false;
    }
  lines = 0;
  return true;
}

// Commands --------------------------------------------------------------------

namespace {

bool word_equals(char const *typed, char const *name)
{
  size_t n = strlen(name);
  return strncmp(typed, name, n) == 0 && (typed[n] == 0 || typed[n] == ' ');
}

} // namespace

Found find_command(char const *text, bool short_mode)
{
  for (Telv_module *m = Telv_module::first(); m; m = m->next())
    {
      Telv_module::Cmd const *c = m->cmds();
      for (int i = 0; i < m->num_cmds(); ++i)
        {
          char const *name = short_mode ? c[i].short_cmd : c[i].long_name;
          if (!name || !*name)
            continue;
          if (short_mode ? strcmp(text, name) == 0 : word_equals(text, name))
            return { m, &c[i] };
        }
    }
  return { nullptr, nullptr };
}

bool take_command_key(int key)
{
  if (key == 'j' || key == '_')
    {
      the_state.pending_cmd_key = key;
      return true;
    }
  if (key <= 0 || key >= 256)
    return false;
  char k[2] = { char(key), 0 };
  if (!find_command(k, true).module)
    return false;
  the_state.pending_cmd_key = key;
  return true;
}

bool register_format_letter(char letter, Format_letter_fn fn)
{
  if (letter < 'a' || letter > 'z' || format_letters[letter - 'a'])
    return false;
  format_letters[letter - 'a'] = fn;
  return true;
}

namespace {

enum : int { Scan_ok = -1, Scan_abort = 3 };

void store(void *&buf, Unsigned64 v, unsigned size)
{
  unsigned char *p = static_cast<unsigned char *>(buf);
  switch (size)
    {
    case 1: *p = uint8_t(v); break;
    case 2: *reinterpret_cast<uint16_t *>(p) = uint16_t(v); break;
    case 8: memcpy(p, &v, 8); break;
    default: *reinterpret_cast<uint32_t *>(p) = uint32_t(v); break;
    }
  buf = p + size;
}

int scan_text(void *&buf, unsigned size)
{
  char *text = static_cast<char *>(buf);
  unsigned n = 0;
  text[0] = 0;
  for (;;)
    {
      int key = get_key();
      if (key == Key_esc_char)
        return Scan_abort;
      if (is_end_key(key))
        break;
      if (is_erase_key(key))
        {
          if (n)
            {
              text[--n] = 0;
              if (!the_state.long_mode)
                puts("\b \b");
            }
          continue;
        }
      if (printable(key) && n + 1 < size)
        {
          text[n++] = char(key);
          text[n] = 0;
          echo(key);
        }
    }
  buf = text + size;
  return Scan_ok;
}

} // namespace

int scan(char const *fmt, void *args)
{
  void *buf = args;
  for (char const *p = fmt; p && *p; ++p)
    {
      if (*p != '%')
        {
          if (!the_state.long_mode)
            putchar(*p);
          continue;
        }
      ++p;
      if (*p == '%')
        {
          if (!the_state.long_mode)
            putchar('%');
          continue;
        }
      unsigned width = 0;
      while (*p >= '0' && *p <= '9')
        width = width * 10 + unsigned(*p++ - '0');
      unsigned size = 4, hex_digits = 8;
      if (*p == 'h')
        {
          size = 2;
          hex_digits = 4;
          ++p;
        }
      else if (*p == 'l')
        {
          ++p;
          if (*p == 'l')
            {
              size = 8;
              hex_digits = 16;
              ++p;
            }
        }
      char conv = *p;
      switch (conv)
        {
        case 'C':
        case 'c':
          {
            int key = get_key();
            if (key == Key_esc_char)
              return Scan_abort;
            if (conv == 'c')
              echo(key);
            store(buf, Unsigned64(key < 256 ? key : 0), 1);
            break;
          }
        case 's':
        case 'S':
          {
            if (width == 0)
              {
                puts(" unknown format! \n");
                return Scan_abort;
              }
            int r = scan_text(buf, width);
            if (r != Scan_ok)
              return r;
            break;
          }
        case 'd': case 'u': case 'o': case 'i': case 'x': case 'X': case 'p':
          {
            unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16
                            : conv == 'i' ? 0 : 10;
            unsigned max = width ? width : (base == 16 ? hex_digits : 0);
            if (conv == 'p')
              size = 4;
            if (conv == 'o' && !the_state.long_mode)
              putchar('0');
            Unsigned64 v;
            bool neg = false;
            if (!read_number(&v, max, base, -1, conv == 'd' || conv == 'i', &neg))
              return Scan_abort;
            store(buf, neg ? Unsigned64(-Signed64(v)) : v, size);
            break;
          }
        case 't':
          printf("%%t is not supported...\n");
          break;
        default:
          if (conv >= 'a' && conv <= 'z' && format_letters[conv - 'a'])
            {
              int r = format_letters[conv - 'a'](size, buf);
              if (r)
                return r;
              buf = static_cast<char *>(buf) + size;
              break;
            }
          puts(" unknown format! \n");
          return Scan_abort;
        }
    }
  return Scan_ok;
}

int run_command(Telv_module *m, Telv_module::Cmd const *cmd, int first_key)
{
  State &s = the_state;
  void *args = cmd->args;
  char const *fmt = cmd->format;
  s.pending_char = first_key;
  for (;;)
    {
      int r = scan(fmt, args);
      if (r != Scan_ok)
        return r == Scan_abort ? 3 : r;
      int next = s.pending_char;
      s.pending_char = -1;
      switch (m->action(cmd->id, args, fmt, next))
        {
        case Telv_module::Done: return 1;
        case Telv_module::Leave: return 0;
        case Telv_module::Done_quiet: return 2;
        case Telv_module::More_input: s.pending_char = -1; break;
        case Telv_module::More_input_keep: s.pending_char = next; break;
        default: return 3;
        }
    }
}

bool run_command_string(char const *text, int first_key)
{
  Found f = find_command(text, !the_state.long_mode);
  if (!f.module)
    return false;
  char const *rest = text + (the_state.long_mode ? strlen(f.cmd->long_name) : strlen(f.cmd->short_cmd));
  while (*rest == ' ')
    ++rest;
  size_t n = strlen(rest);
  if (n > Long_line_max)
    n = Long_line_max;
  memcpy(line_input, rest, n);
  line_pos = 0;
  line_len = unsigned(n);
  line_active = the_state.long_mode;
  int r = run_command(f.module, f.cmd, first_key);
  line_active = false;
  return r == 2;
}

namespace {

// Tab in long mode: completes to the longest common prefix of the matching names.
void complete(char *line, unsigned &n)
{
  line[n] = 0;
  unsigned matches = 0, common = 0;
  char const *first = nullptr;
  for (Telv_module *m = Telv_module::first(); m; m = m->next())
    for (int i = 0; i < m->num_cmds(); ++i)
      {
        char const *name = m->cmds()[i].long_name;
        if (!name || strncmp(name, line, n) != 0)
          continue;
        if (!first)
          {
            first = name;
            common = unsigned(strlen(name));
          }
        else
          {
            unsigned k = n;
            while (k < common && first[k] == name[k])
              ++k;
            common = k;
          }
        ++matches;
      }
  if (matches == 0)
    return;
  if (matches == 1)
    {
      unsigned len = unsigned(strlen(first));
      for (unsigned i = n; i < len && i < Long_line_max; ++i)
        putchar(line[i] = first[i]);
      n = len < Long_line_max ? len : Long_line_max;
      if (n < Long_line_max)
        {
          line[n++] = ' ';
          putchar(' ');
        }
      line[n] = 0;
      return;
    }
  putchar('\n');
  for (Telv_module *m = Telv_module::first(); m; m = m->next())
    for (int i = 0; i < m->num_cmds(); ++i)
      {
        Telv_module::Cmd const &c = m->cmds()[i];
        if (c.long_name && strncmp(c.long_name, line, n) == 0)
          printf("%s %s\n", c.long_name, c.format ? c.format : "");
      }
  for (unsigned i = n; i < common; ++i)
    line[i] = first[i];
  n = common;
  line[n] = 0;
  prompt_line(nullptr, nullptr, nullptr);
  puts(line);
}

int read_long_command()
{
  static char line[Long_line_max + 1];
  unsigned n = 0;
  line[0] = 0;
  for (;;)
    {
      int key = get_key();
      if (key == Key_enter || key == '\n')
        break;
      if (key == Key_tab)
        complete(line, n);
      else if (is_erase_key(key))
        {
          if (n)
            {
              line[--n] = 0;
              printf("\033[%u%c\033[K", 1u, 'D');
            }
        }
      else if (printable(key) && n < Long_line_max)
        {
          line[n++] = char(key);
          line[n] = 0;
          printf("\033[K%c", key);
        }
    }
  line[n] = 0;
  if (n == 0)
    {
      the_state.header_shown = false;
      return 1;
    }
  putchar('\n');
  Found f = find_command(line, false);
  if (!f.module)
    {
      unsigned w = 0;
      while (line[w] && line[w] != ' ')
        ++w;
      line[w] = 0;
      printf("unknown command: '%s'\n", line);
      return 3;
    }
  char const *rest = line + strlen(f.cmd->long_name);
  while (*rest == ' ')
    ++rest;
  line_len = unsigned(strlen(rest));
  memcpy(line_input, rest, line_len);
  line_pos = 0;
  line_active = true;
  int r = run_command(f.module, f.cmd, -1);
  line_active = false;
  return r;
}

int read_short_command()
{
  State &s = the_state;
  int key;
  for (;;)
    {
      if (s.pending_cmd_key)
        {
          key = s.pending_cmd_key;
          s.pending_cmd_key = 0;
        }
      else
        key = get_key();
      if (key == Key_f1)
        key = 'h';
      if (key >= 256)
        continue;
      if (key < 32 && key != Key_enter && key != '\n')
        continue;
      break;
    }
  if (key == Key_enter || key == '\n')
    {
      s.header_shown = false;
      return 1;
    }
  printf("\033[K%c", key);
  char k[2] = { char(key), 0 };
  Found f = find_command(k, true);
  if (!f.module)
    {
      puts(" -- unknown command\n");
      return 3;
    }
  return run_command(f.module, f.cmd, -1);
}

} // namespace

int read_and_run_command()
{
  return the_state.long_mode ? read_long_command() : read_short_command();
}

void print_header(char const *const *reasons, Mword const *pcs, unsigned cpus)
{
  State &s = the_state;
  static char const dashes[] = "-----------------------------------------------------------------------";
  cursor(s.height, 1);
  printf("\n%s%s    %.*s\033[m      \n", s.prompt_color, "", int(s.width > 11 ? s.width - 11 : 0),
         dashes);
  for (unsigned c = 0; c < cpus; ++c)
    if (reasons[c])
      printf("    CPU%2u [%08lx]: %s\n", c, static_cast<unsigned long>(pcs[c]), reasons[c]);
    else
      printf("    CPU%2u: is not in TELV (not responding)\n", c);
  s.header_shown = true;
}

void command_loop(char const *const *reasons, Mword const *pcs, unsigned cpus)
{
  State &s = the_state;
  scroll_region(1, s.height);
  int r;
  do
    {
      if (!s.header_shown)
        print_header(reasons, pcs, cpus);
      prompt_line(nullptr, nullptr, nullptr);
      r = read_and_run_command();
    }
  while (r != 0);
  scroll_region(1, 127);
  cursor(s.height, 1);
}

bool execute_pushed_commands(char const *text, size_t len)
{
  if (!push_console)
    return false;
  push_console->clear();
  for (size_t i = 0; i < len && text[i]; ++i)
    push_console->push(text[i]);
  push_console->push('_');
  pushed_mode = true;
  bool ok = false;
  State &s = the_state;
  for (;;)
    {
      if (s.long_mode)
        {
          if (push_console->char_avail() <= 0)
            {
              ok = true;
              break;
            }
          int r = read_long_command();
          if (r == 3)
            break;
          continue;
        }
      int key = get_key();
      if (is_end_key(key))
        {
          ok = true;
          break;
        }
      char k[2] = { char(key), 0 };
      Found f = key < 256 && strchr("bEIJLMNOPSU^Z*", key) ? find_command(k, true) : Found{};
      if (!f.module)
        break;
      if (run_command(f.module, f.cmd, -1) == 3)
        break;
    }
  pushed_mode = false;
  push_console->clear();
  s.header_shown = false;
  return ok;
}

void reset_input()
{
  line_active = false;
  pushed_mode = false;
  the_state.pending_char = -1;
  if (push_console)
    push_console->clear();
}

// Help ------------------------------------------------------------------------

namespace {

bool help_line(char const *text, size_t len, int &lines)
{
  char const *tab = nullptr;
  for (size_t i = 0; i < len && !tab; ++i)
    if (text[i] == '\t')
      tab = text + i;
  if (!tab)
    printf("  %.*s\n", int(len), text);
  else
    {
      int usage = int(tab - text);
      char usage_text[64];
      ksnprintf(usage_text, sizeof(usage_text), "%.*s", usage, text);
      int col = 2 + int(visible_length(usage_text));
      printf("  %.*s", usage, text);
      if (col >= 27)
        putchar(' ');
      else
        printf("%*s", 27 - col, "");
      printf("%.*s\n", int(len - size_t(usage) - 1), tab + 1);
    }
  return page_break(lines);
}

} // namespace

void help()
{
  if (!Telv_module::first())
    {
      puts("No debugger commands seem to have been registered\n");
      return;
    }
  int lines = 0;
  putchar('\n');
  Telv_category const *cats = Telv_category::table();
  for (unsigned ci = 0; ci < Telv_category::count(); ++ci)
    {
      bool any = false;
      for (Telv_module *m = Telv_module::first(); m; m = m->next())
        any |= m->category() == &cats[ci];
      if (!any)
        continue;
      printf("\033[1m[%s]\033[0m %s\n", cats[ci].name, cats[ci].description);
      if (!page_break(lines))
        return;
      for (Telv_module *m = Telv_module::first(); m; m = m->next())
        {
          if (m->category() != &cats[ci])
            continue;
          for (int i = 0; i < m->num_cmds(); ++i)
            {
              char const *h = m->cmds()[i].help;
              while (h && *h)
                {
                  char const *end = strchr(h, '\n');
                  size_t len = end ? size_t(end - h) : strlen(h);
                  if (!help_line(h, len, lines))
                    return;
                  h = end ? end + 1 : nullptr;
                }
            }
        }
    }
}

// Printers --------------------------------------------------------------------

void print_time_ns(String_buffer &buf, Signed64 ns, char sign)
{
  Unsigned64 t = ns < 0 ? Unsigned64(-ns) : Unsigned64(ns);
  if (sign)
    buf.printf("%c", ns < 0 ? '-' : sign);
  typedef unsigned long ul;
  Unsigned64 const us = 1000, ms = 1000 * us, s = 1000 * ms, min = 60 * s, h = 60 * min;
  if (t >= 1000 * h)
    buf.printf(">999 h ");
  else if (t >= 1000 * min)
    buf.printf("%3lu:%02lu h  ", ul(t / h), ul((t % h) / min));
  else if (t >= 1000 * s)
    buf.printf("%3lu:%02lu M  ", ul(t / min), ul((t % min) / s));
  else if (t >= s)
    buf.printf("%3lu.%03lu s ", ul(t / s), ul((t % s) / ms));
  else if (t >= ms)
    buf.printf("%3lu.%03lu ms", ul(t / ms), ul((t % ms) / us));
  else if (t == 0)
    buf.printf("  0       ");
  else
    buf.printf("%3lu.%03lu u ", ul(t / us), ul(t % us));
}

void print_time_us_short(String_buffer &buf, Unsigned64 us)
{
  unsigned v = us > 0xffffffffu ? 0xffffffffu : unsigned(us);
  if (us > 99999999)
    buf.printf(">99s");
  else if (v > 9999999)
    buf.printf("%3us", v / 1000000);
  else if (v > 999999)
    buf.printf("%u.%us", v / 1000000, (v / 100000) % 10);
  else if (v > 9999)
    buf.printf("%um", v / 1000);
  else if (v >= 1000)
    buf.printf("%u.%um", v / 1000, (v / 100) % 10);
  else
    buf.printf("%3uu", v);
}

} // namespace Telv
