// "J" (prompt colour, screen size, direct console, input blocking, console list)
// and "B" (the recorded console output).
#include "debugger/telv_options.h"
#include "debugger/push_console.h"
#include "debugger/telv_core.h"
#include "debugger/telv_io.h"
#include "debugger/telv_module.h"
#include "platform/console/mux_console.h"
#include "platform/libc/kformat.h"
#include "platform/libc/kstring.h"
#include "platform/static_object.h"

namespace Telv {

namespace {

Mux_console *mux;
Buffer_console *buffer;

bool in_range(unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

// Reads a cursor-position report: ESC '[' row ';' col 'R'. The ESC may take a while
// (4000 polls 50 us apart); the rest must follow.
bool read_position(unsigned *row, unsigned *col)
{
  Io *io = Telv::io();
  if (!io)
    return false;
  int c = -1;
  for (unsigned i = 0; i < 4000 && c == -1; ++i)
    {
      c = io->poll_key();
      if (c == -1)
        io->delay_us(50);
    }
  if (c != 27 && c != 257)
    return false;
  auto next = [io]() {
    for (unsigned i = 0; i < 4000; ++i)
      {
        int k = io->poll_key();
        if (k != -1)
          return k;
        io->delay_us(50);
      }
    return -1;
  };
  if (next() != '[')
    return false;
  unsigned v[2] = { 0, 0 };
  char const ends[2] = { ';', 'R' };
  for (unsigned part = 0; part < 2; ++part)
    {
      unsigned digits = 0;
      for (int k = next();; k = next())
        {
          if (k == ends[part] && digits)
            break;
          if (k < '0' || k > '9' || ++digits > 4)
            return false;
          v[part] = v[part] * 10 + unsigned(k - '0');
        }
    }
  *row = v[0];
  *col = v[1];
  return true;
}

class Options_module : public Telv_module
{
public:
  Options_module() : Telv_module("GENERAL") {}

  int action(int id, void *&args, char const *&fmt, int &next_char) override
  {
    if (id == Buffer_cmd)
      return buffer_action(args, fmt, next_char);
    State &s = state();
    if (fmt == table[0].format)
      return first_key(args, fmt);
    if (fmt == color_fmt)
      {
        if (!set_prompt_color(arg_char))
          puts(" - color expected (nNrRgGbByYmMcCwW)!");
        return Done;
      }
    if (fmt == height_fmt)
      {
        if (in_range(unsigned(arg_number), Min_height, Max_height))
          s.height = unsigned(arg_number);
        return Done;
      }
    if (fmt == width_fmt)
      {
        if (in_range(unsigned(arg_number), Min_width, Max_width))
          s.width = unsigned(arg_number);
        return Done;
      }
    if (fmt == direct_fmt)
      {
        bool on = arg_char == '+';
        if (arg_char != '+' && arg_char != '-')
          return Aborted;
        printf(" Direct console %s\n", on ? "enabled" : "disabled");
        s.direct_console = on;
        if (mux)
          mux->change_state(Console::Direct, 0, ~Mword(Console::Outenabled),
                            on ? Mword(Console::Outenabled) : 0);
        return Done;
      }
    if (fmt == seconds_fmt)
      {
        printf("\nTELV: Ignoring input for %u seconds\n", unsigned(arg_number));
        if (mux)
          mux->block_input_for(Unsigned64(unsigned(arg_number)) * 1000000);
        return Leave;
      }
    return Aborted;
  }

  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

  enum { Options_cmd, Buffer_cmd };
  static char arg_char;
  static int arg_number;
  static char arg_text[31];
  static char const color_fmt[], height_fmt[], width_fmt[], direct_fmt[], seconds_fmt[],
      search_fmt[], lines_fmt[];
  static Cmd const table[2];

private:
  int first_key(void *&args, char const *&fmt)
  {
    State &s = state();
    switch (arg_char)
      {
      case 'c': fmt = color_fmt; args = &arg_char; return More_input;
      case 'h': fmt = height_fmt; args = &arg_number; return More_input;
      case 'w': fmt = width_fmt; args = &arg_number; return More_input;
      case 'd':
        if (!mux || !mux->find_console(Console::Direct))
          {
            puts("\nDirect console not available");
            return Aborted;
          }
        fmt = direct_fmt;
        args = &arg_char;
        return More_input;
      case 'S':
      case 'H':
        detect_screen_size();
        return Done;
      case 'i':
        printf("\nScreen dimensions: %ux%u Cols: %lu\n", s.width, s.height,
               static_cast<unsigned long>((s.width - 8) / 9 + 1));
        return Done;
      case 'o':
        puts("\nConnected consoles:\n");
        if (mux)
          mux->list_consoles();
        return Done;
      case 'B':
        puts("\nTELV: Ignoring input, enable again by typing 'input'");
        if (mux)
          mux->block_input();
        return Leave;
      case 'b': fmt = seconds_fmt; args = &arg_number; return More_input;
      default:
        return Aborted;
      }
  }

  int buffer_action(void *&args, char const *&fmt, int &next_char);
};

char Options_module::arg_char;
int Options_module::arg_number;
char Options_module::arg_text[31];
char const Options_module::color_fmt[] = " promptcolor=%c";
char const Options_module::height_fmt[] = " screenheight=%d";
char const Options_module::width_fmt[] = " screenwidth=%d";
char const Options_module::direct_fmt[] = "%c";
char const Options_module::seconds_fmt[] = " seconds=%d";
char const Options_module::search_fmt[] = "%30s";
char const Options_module::lines_fmt[] = "%4d";

Telv_module::Cmd const Options_module::table[2] = {
  { Options_cmd, "J", "options", "%c",
    "Jc<color>\tset the Telv prompt color, <color> must be:\n"
    "\tnN: noir(black), rR: red, gG: green, bB: blue,\n"
    "\tyY: yellow, mM: magenta, cC: cyan, wW: white;\n"
    "\tthe capital letters are for bold text.\n"
    "Jd{+|-}\ton/off Telv output to direct console\n"
    "Jh\tset Telv screen height\n"
    "Jw\tset Telv screen width\n"
    "JS\tdetect screen size using ESCape sequence ESC [ 6 n\n"
    "Ji\tshow screen information\n"
    "Jo\tlist attached consoles\n"
    "J{B,b}\tJB: block input, Jb: for specified time",
    &Options_module::arg_char },
  { Buffer_cmd, "B", "consolebuffer", "%C",
    "B[<lines>|/<str>]\tshow (last n lines of) console buffer/search", &Options_module::arg_char },
};

// "B" --------------------------------------------------------------------------

void print_last_lines(unsigned n)
{
  if (!buffer || !buffer->size())
    {
      puts("use -out_buf=<size> to enable output buffer");
      return;
    }
  Mword fill = buffer->fill();
  if (!fill)
    {
      puts("<empty>\n");
      return;
    }
  // The line end of the newest line is skipped with the trailing CRs and NULs.
  Mword back = 1, skipped;
  while (back <= fill && (buffer->at_back(back) == '\r' || buffer->at_back(back) == 0
                          || (back == 1 && buffer->at_back(back) == '\n')))
    ++back;
  skipped = back - 1;
  unsigned ends = 0;
  for (; back <= fill; ++back)
    if (buffer->at_back(back) == '\n' && ++ends >= n)
      break;
  for (Mword b = back - 1; b > skipped; --b)
    if (char c = buffer->at_back(b); c != '\r')
      putchar(c);
  putchar('\n');
}

// Every line of the ring, oldest first, through the pager; with `needle`, only the
// lines that contain it, each occurrence highlighted.
void print_lines(char const *needle)
{
  if (!buffer || !buffer->size())
    {
      puts("use -out_buf=<size> to enable output buffer");
      return;
    }
  static char line[256];
  Mword fill = buffer->fill();
  if (!fill)
    {
      puts("<empty>\n");
      return;
    }
  int lines = 0;
  size_t nlen = needle ? strlen(needle) : 0;
  unsigned n = 0;
  for (Mword back = fill; back > 0; --back)
    {
      char c = buffer->at_back(back);
      bool end = c == '\n' || back == 1 || n + 1 >= sizeof(line);
      if (c != '\n' && c != '\r' && c)
        line[n++] = c;
      if (!end)
        continue;
      line[n] = 0;
      n = 0;
      if (nlen)
        {
          char const *hit = nullptr;
          for (char const *p = line; *p && !hit; ++p)
            if (strncmp(p, needle, nlen) == 0)
              hit = p;
          if (!hit)
            continue;
          for (char const *p = line; *p;)
            if (strncmp(p, needle, nlen) == 0)
              {
                printf("\033[33;1m%s\033[m", needle);
                p += nlen;
              }
            else
              putchar(*p++);
          putchar('\n');
        }
      else
        printf("%s\n", line);
      if (!page_break(lines))
        return;
    }
}

int Options_module::buffer_action(void *&args, char const *&fmt, int &next_char)
{
  if (fmt == search_fmt)
    {
      putchar('\n');
      print_lines(arg_text);
      return Done;
    }
  if (fmt == lines_fmt)
    {
      putchar('\n');
      print_last_lines(arg_number > 0 ? unsigned(arg_number) : 0);
      return Done;
    }
  int key = static_cast<unsigned char>(arg_char);
  if (key == '/')
    {
      fmt = search_fmt;
      args = arg_text;
      return More_input;
    }
  if (key == Key_enter || key == '\n' || key == ' ')
    {
      putchar('\n');
      print_lines(nullptr);
      return Done;
    }
  // The key is the first digit of a line count.
  fmt = lines_fmt;
  args = &arg_number;
  next_char = key;
  return More_input_keep;
}

} // namespace

void set_consoles(Mux_console *m, Buffer_console *b)
{
  mux = m;
  buffer = b;
}
Mux_console *consoles() { return mux; }
Buffer_console *buffer_console() { return buffer; }

bool set_prompt_color(char letter)
{
  static char const letters[] = "nrgybmcw";
  char lower = letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a') : letter;
  char const *p = lower ? strchr(letters, lower) : nullptr;
  if (!p)
    return false;
  unsigned code = 30 + unsigned(p - letters);
  State &s = state();
  if (lower == letter)
    ksnprintf(s.prompt_color, sizeof(s.prompt_color), "\033[%um", code);
  else
    ksnprintf(s.prompt_color, sizeof(s.prompt_color), "\033[%u;%dm", code, 1);
  return true;
}

bool detect_screen_size()
{
  Io *io = Telv::io();
  if (!io)
    return false;
  while (io->poll_key() != -1)
    ;
  State &s = state();
  unsigned row0, col0, rows, cols;
  puts("\033[6n");
  if (!read_position(&row0, &col0))
    return false;
  puts("\033[1;500r\033[500;500H\033[6n");
  bool ok = read_position(&rows, &cols);
  // A terminal may answer anything: sizes outside the ranges "Jh" and "Jw" accept
  // are refused, so that no view computes with a width of 5.
  if (ok && in_range(rows, Min_height, Max_height) && in_range(cols, Min_width, Max_width))
    {
      s.height = rows;
      s.width = cols;
    }
  else
    ok = false;
  printf("\033[1;%ur\033[%u;%uH", s.height, row0, col0);
  return ok;
}

namespace {
Static_object<Options_module> options_module;
}

void init_option_modules()
{
  if (!options_module.constructed())
    options_module.construct();
}

} // namespace Telv
