// "T": the trace buffer on the screen, newest entry first, with search and filter.
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"
#include "debugger/tbuf_output.h"
#include "debugger/tbuf_pairs.h"
#include "debugger/tbuf_value.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/telv_regex.h"
#include "platform/console/key_codes.h"
#include "platform/console/mux_console.h"
#include "debugger/telv_options.h"
#include "platform/perf/perf_cnt.h"
#include "platform/timer/timer.h"
#include "platform/init_calls.h"
#include "platform/libc/kstring.h"
#include "platform/static_object.h"

namespace {

enum : unsigned { Text_size = 41, Marks = 10, Hoff_step = 10, Hoff_max = 448 };
enum : Mword { No_entry = ~Mword(0) };

class Tbuf_view
{
public:
  void show();
  // The digit of the mark on the entry with that number, -1 when it has none.
  int mark_of(Mword number) const;

private:
  Tbuf_ring &ring() const { return Telv_tbuf::ring(); }
  unsigned rows() const;
  Mword visible() const;
  void draw();
  void draw_header();
  bool ask(char const *name, char *text);
  void search(int dir);
  void filter();
  void error(char const *msg) { _error = msg; }
  // The visible index of the entry with that number, -1 when it is not shown.
  long visible_index(Mword number) const;
  bool marked(Mword number) const { return mark_of(number) >= 0; }
  void set_mark();
  void show_ip(Mword n);
  void select_counter();
  void dump_from_top();
  void print_counter(unsigned which, bool highlight);

  // What the two performance words of new entries count: a hardware event or nothing.
  struct Counter { bool on = false; Mword event = 0; char mode = '+'; };
  Counter _counters[2];

  Mword _top = 0;
  unsigned _row = 0;
  char _search[Text_size] = "", _filter[Text_size] = "";
  int _search_dir = 1;
  char const *_error = nullptr;
  Telv_regex _regex;
  unsigned _mode = Tbuf_value::Index, _form = Tbuf_value::Hex, _hoff = 0;
  Mword _ref = No_entry;
  Mword _marks[Marks] = { No_entry, No_entry, No_entry, No_entry, No_entry,
                          No_entry, No_entry, No_entry, No_entry, No_entry };
};

long Tbuf_view::visible_index(Mword number) const
{
  if (number == No_entry)
    return -1;
  long i = ring().find_number(number);
  return i < 0 ? -1 : ring().index_of_visible(ring().lookup(Mword(i)));
}

int Tbuf_view::mark_of(Mword number) const
{
  for (unsigned i = 0; i < Marks; ++i)
    if (_marks[i] != No_entry && _marks[i] == number)
      return int(i);
  return -1;
}

char line[Telv_tbuf_output::Line_width];

// The buffer as text from lookup index `from`, at most `max` shown entries.
void dump_text(Mword from = 0, Mword max = 1000000);
bool dump_gzip(Mword from = 0, Mword max = 1000000);

Mword format(Mword n, bool *committed)
{
  String_buffer b(line, sizeof(line));
  Tbuf_ring &r = Telv_tbuf::ring();
  Tb_entry const *e = r.lookup_visible(n);
  if (!e)
    return 0;
  *committed = r.committed(Mword(r.index_of(e)));
  Telv_tbuf_output::print_entry(b, *e);
  return e->number;
}

unsigned Tbuf_view::rows() const
{
  unsigned h = Telv::state().height;
  return h > 4 ? h - 4 : 1;
}

Mword Tbuf_view::visible() const
{
  Mword f = ring().filled();
  if (!ring().filter_active)
    return f;
  Mword v = 0;
  for (Mword i = 0; i < f; ++i)
    if (!ring().lookup(i)->hidden())
      ++v;
  return v;
}

void Tbuf_view::draw_header()
{
  Telv::State const &s = Telv::state();
  Mword count = ring().count(), filled = ring().filled();
  Telv::cursor(1, 1);
  Telv::printf("%3lu%% of %-6lu Perf:%-4s ",
               static_cast<unsigned long>(count ? filled * 100 / count : 0),
               static_cast<unsigned long>(count), Perf_cnt::num_counters() > 0 ? Perf_cnt::perf_type() : "none");
  print_counter(0, _mode == Tbuf_value::Pmc1_diff || _mode == Tbuf_value::Pmc1_rel);
  Telv::cursor(1, s.width > 9 ? s.width - 9 : 1);
  Telv::printf("%10s\n", Tbuf_value::mode_name(_mode));
  if (ring().filter_active)
    Telv::printf("\033[31m%3lu%% filtered\033[m",
                 static_cast<unsigned long>(filled ? visible() * 100 / filled : 0));
  Telv::cursor(2, 25);
  print_counter(1, _mode == Tbuf_value::Pmc2_diff || _mode == Tbuf_value::Pmc2_rel);
  Telv::putchar('\n');
}

void Tbuf_view::print_counter(unsigned which, bool highlight)
{
  Counter const &c = _counters[which];
  char name[12] = "";
  if (c.on)
    {
      String_buffer nb(name, sizeof(name));
      nb.printf(" e%lx %c", static_cast<unsigned long>(c.event & 0xfff), c.mode);
    }
  Telv::printf("%u=%08lx(%s%s\033[m%s%s%s\033[m)\033[K", which + 1, static_cast<unsigned long>(c.on ? c.event : 0),
               highlight ? "\033[33;1m" : "", c.on ? "on" : "off", "", name, "");
}

// 'P': which counter, then what it counts. A hardware event the unit refuses leaves
// the counter reading 0; software counters are not offered.
void Tbuf_view::select_counter()
{
  Telv::prompt_line("tbuf", nullptr, "1..2=select counter");
  int k = Telv::get_key();
  if (k != '1' && k != '2')
    return;
  unsigned which = unsigned(k - '1');
  Counter &c = _counters[which];
  char name[3] = { 'P', char(k), 0 };
  Telv::prompt_line(name, "d=duration e=edge u=user k=kern +=both -=none ?=event", nullptr);
  k = Telv::get_key();
  switch (k)
    {
    case '?': case '_': return;
    case '-':
      c.on = false;
      Telv_tbuf::set_perf_read(which, nullptr);
      return;
    case '+': case 'k': case 'u': case 'd': case 'e':
      c.mode = char(k);   // this unit filters neither by mode nor by edge
      break;
    default:
      {
        Unsigned64 v;
        if (!Telv::read_number(&v, 4, 16, k))
          return;
        c.event = Mword(v);
        break;
      }
    }
  c.on = Perf_cnt::setup_event(which, c.event);
  if (!c.on)
    Telv_tbuf::set_perf_read(which, nullptr);
}

void Tbuf_view::draw()
{
  Telv::State const &s = Telv::state();
  draw_header();
  Mword vis = visible();
  unsigned text_width = s.width > 13 ? s.width - 13 : 0;
  for (unsigned r = 0; r < rows(); ++r)
    {
      Telv::cursor(r + 3, 1);
      Mword n = _top + r;
      if (n >= vis)
        {
          Telv::puts("\033[K");
          continue;
        }
      bool committed = false;
      Mword number = format(n, &committed);
      char const *color = r == _row ? "\033[33;1m"
                          : number == _ref ? "\033[32;1m"
                          : marked(number) ? "\033[35;1m" : "";
      if (!committed)
        {
          Telv::printf("%sevent not yet committed\033[m\033[K", color);
          continue;
        }
      char value[13];
      String_buffer vb(value, sizeof(value));
      Tbuf_value::print(vb, ring(), n, visible_index(_ref), _mode, _form);
      size_t len = strlen(line);
      char const *text = line + (_hoff < len ? _hoff : len);
      Telv::printf("%s%-*.*s %12s\033[m%s\033[K", color, int(text_width), int(text_width), text, value, "");
    }
  Tbuf_pairs::Related related[Tbuf_pairs::Max_related];
  unsigned nrel = Tbuf_pairs::find(ring(), Telv_tbuf::formatter_of, _top + _row, _top, rows(), related);
  for (unsigned i = 0; i < nrel; ++i)
    {
      Telv::cursor(unsigned(related[i].index - _top) + 3, 3);
      Telv::puts(related[i].marker);
    }
  if (_error)
    {
      Telv::prompt_line("tbuf", nullptr, "\033[31;1m=== %s! ===\033[m", _error);
      _error = nullptr;
    }
  else
    Telv::prompt_line("tbuf", "/?nN=search sj=mark c=clear r=ref F=filter D=dump P=perf <CR>=select",
                      nullptr);
}

bool Tbuf_view::ask(char const *name, char *text)
{
  Telv::prompt_line(name, nullptr, "%s=%s", "Regexp", text);
  return Telv::read_line(text, Text_size);
}

// From the line after the cursor towards older entries (dir 1) or newer ones (-1).
void Tbuf_view::search(int dir)
{
  if (!_search[0])
    return;
  if (!_regex.start(_search))
    {
      error("Error in regular expression");
      return;
    }
  Mword vis = visible();
  Mword cur = _top + _row;
  for (Mword n = cur + Mword(dir); n < vis; n += Mword(dir))
    {
      bool committed;
      format(n, &committed);
      if (!_regex.find(line))
        continue;
      if (n < _top || n >= _top + rows())
        {
          _top = n;
          _row = 0;
        }
      else
        _row = unsigned(n - _top);
      _regex.finish();
      return;
    }
  _regex.finish();
  error(dir > 0 ? "End of tracebuffer reached" : "Begin of tracebuffer reached");
}

void Tbuf_view::filter()
{
  Tbuf_ring &r = ring();
  Mword f = r.filled();
  if (!_filter[0])
    {
      for (Mword i = 0; i < f; ++i)
        r.lookup(i)->type &= uint8_t(~Tb_entry::Hidden);
      r.filter_active = false;
      return;
    }
  if (!_regex.start(_filter))
    {
      error("Error in regular expression");
      return;
    }
  r.filter_active = false;
  for (Mword i = 0; i < f; ++i)
    {
      Tb_entry *e = r.lookup(i);
      e->type &= uint8_t(~Tb_entry::Hidden);
      String_buffer b(line, sizeof(line));
      Telv_tbuf_output::print_entry(b, *e);
      if (!_regex.find(line))
        e->type |= Tb_entry::Hidden;
    }
  _regex.finish();
  r.filter_active = true;
  _top = 0;
  _row = 0;
}

// 'D': that many entries from the top line (0: all) through the compressed console.
void Tbuf_view::dump_from_top()
{
  Mux_console *m = Telv::consoles();
  if (!m || !m->find_console(Console::Gzip))
    return;
  Telv::prompt_line("tbuf", nullptr, "Count=");
  Unsigned64 n;
  if (!Telv::read_number(&n, 7, 10, Telv::get_key()))
    return;
  Tb_entry const *top = ring().lookup_visible(_top);
  long from = top ? ring().index_of(top) : -1;
  if (from < 0)
    return;
  Telv::putchar('\n');
  dump_gzip(Mword(from), n ? Mword(n) : 1000000);
  Telv::clear_screen(0);
}

void Tbuf_view::set_mark()
{
  Telv::prompt_line("tbuf", nullptr, "set mark [0-9] ");
  int k = Telv::get_key();
  if (k < '0' || k > '9')
    return;
  if (Tb_entry const *e = ring().lookup_visible(_top + _row))
    _marks[k - '0'] = e->number;
}

void Tbuf_view::show_ip(Mword n)
{
  Tb_entry const *e = ring().lookup_visible(n);
  if (!e)
    return;
  Telv::printf("\n==========================\n   ip=%lx                 \n==========================\n",
               static_cast<unsigned long>(e->ip));
  Telv::get_key();
  Telv::clear_screen(0);
}

void Tbuf_view::show()
{
  Telv::clear_screen(0);
  for (;;)
    {
      Mword vis = visible();
      if (_top + _row >= vis)
        {
          _top = 0;
          _row = 0;
        }
      draw();
      int key = Telv::get_key();
      Mword cur = _top + _row;
      switch (key)
        {
        case Telv::Key_esc_char:
          Telv::clear_prompt_line();
          return;
        case 'j':
        case Key_cursor_down:
          if (cur + 1 < vis)
            {
              if (_row + 1 < rows())
                ++_row;
              else
                ++_top;
            }
          break;
        case 'k':
        case Key_cursor_up:
          if (_row > 0)
            --_row;
          else if (_top > 0)
            --_top;
          break;
        case 'J':
        case Key_page_down:
          if (_top + rows() < vis)
            _top += rows();
          break;
        case 'K':
        case Key_page_up:
          _top = _top > rows() ? _top - rows() : 0;
          break;
        case 'H':
        case Key_home:
          _top = 0;
          _row = 0;
          break;
        case 'c':
          ring().clear();
          ring().filter_active = false;
          _top = 0;
          _row = 0;
          _ref = No_entry;
          for (Mword &m : _marks)
            m = No_entry;
          break;
        case Key_cursor_left:
          _mode = (_mode + Tbuf_value::Modes - 1) % Tbuf_value::Modes;
          break;
        case Key_cursor_right:
          _mode = (_mode + 1) % Tbuf_value::Modes;
          break;
        case ' ':
          if (_mode != Tbuf_value::Index)
            _form = (_form + 1) % Tbuf_value::Forms;
          break;
        case 'h':
          _hoff = _hoff >= Hoff_step ? _hoff - Hoff_step : 0;
          break;
        case 'l':
          if (_hoff + Hoff_step <= Hoff_max)
            _hoff += Hoff_step;
          break;
        case '\t':
          Telv_tbuf_output::toggle_names();
          break;
        case 'r':
          if (Tb_entry const *e = ring().lookup_visible(cur))
            _ref = e->number;
          break;
        case 's':
          set_mark();
          break;
        case 'P':
          select_counter();
          break;
        case 'D':
          dump_from_top();
          break;
        case '\r':
          show_ip(cur);
          break;
        case '/':
        case '?':
          _search_dir = key == '/' ? 1 : -1;
          if (ask("search", _search))
            search(_search_dir);
          break;
        case 'n':
          search(_search_dir);
          break;
        case 'N':
          search(-_search_dir);
          break;
        case 'F':
          if (ask("filter", _filter))
            filter();
          break;
        default:
          if (Telv::take_command_key(key))
            return;
          break;
        }
    }
}

Tbuf_view view;

// Ticks as seconds with microseconds.
void print_seconds(String_buffer &b, Unsigned64 ticks)
{
  Unsigned64 us = Timer::scalers_ready() ? Timer::cnt_to_us(ticks) : 0;
  b.printf("%3lu.%06lu s ", static_cast<unsigned long>(us / 1000000), static_cast<unsigned long>(us % 1000000));
}

// The whole buffer as text, newest entry first, the filter applied.
void dump_text(Mword from, Mword max)
{
  Tbuf_ring &r = Telv_tbuf::ring();
  Mword f = r.filled();
  static char entry[Telv_tbuf_output::Line_width];
  Mword shown = 0;
  for (Mword i = from; i < f && shown < max; ++i)
    {
      Tb_entry const *e = r.lookup(i);
      if (r.filter_active && e->hidden())
        continue;
      ++shown;
      String_buffer eb(entry, sizeof(entry));
      if (r.committed(i))
        Telv_tbuf_output::print_entry(eb, *e);
      else
        eb.printf("event not yet committed");
      Unsigned64 diff = 0;
      for (Mword k = i + 1; k < f; ++k)
        if (Tb_entry const *o = r.lookup(k); o->cpu == e->cpu)
          {
            diff = e->tsc - o->tsc;
            break;
          }
      char d_count[16], d_sec[16], t_count[24], t_sec[24];
      String_buffer a(d_count, sizeof(d_count)), b(d_sec, sizeof(d_sec)), c(t_count, sizeof(t_count)),
          d(t_sec, sizeof(t_sec));
      a.printf("%12llu", static_cast<unsigned long long>(diff));
      print_seconds(b, diff);
      c.printf("%12llu", static_cast<unsigned long long>(e->tsc));
      print_seconds(d, e->tsc);
      char mark[3] = "";
      if (int m = view.mark_of(e->number); m >= 0)
        mark[0] = 'M', mark[1] = char('0' + m), mark[2] = 0;
      Telv::printf("%-3s%10lu.  %120.120s %13.13s (%14.14s)  %13.13s (%14.14s) kclk=%u\n", mark,
                   static_cast<unsigned long>(e->number), entry, d_count, d_sec, t_count, t_sec,
                   unsigned(e->kclock));
    }
}

// The same through the compressed console; every console keeps its state.
bool dump_gzip(Mword from, Mword max)
{
  Mux_console *m = Telv::consoles();
  if (!m || !m->find_console(Console::Gzip))
    return false;
  Mword states[Mux_console::Max_consoles];
  m->save_states(states);
  m->enable_exclusive(Console::Gzip);
  dump_text(from, max);
  m->restore_states(states);
  return true;
}

class Tbuf_module : public Telv_module
{
public:
  Tbuf_module() : Telv_module("MONITORING") {}
  int action(int id, void *&, char const *&, int &) override
  {
    switch (id)
      {
      case 1: Telv::putchar('\n'); dump_text(); return Done;
      case 2: Telv::putchar('\n'); dump_gzip(); return Done_quiet;
      default: view.show(); return Done;
      }
  }
  int num_cmds() const override { return 3; }
  Cmd const *cmds() const override { return table; }

private:
  static Cmd const table[3];
};

Telv_module::Cmd const Tbuf_module::table[3] = {
  { 0, "T", "tbuf", nullptr, "T{P{+|-|k|u|<event>}}\tenter tracebuffer, on/off/kernel/user perf", nullptr },
  { 1, nullptr, "tbufdumptext", nullptr, nullptr, nullptr },
  { 2, nullptr, "tbufdumpgzip", nullptr, nullptr, nullptr },
};

Static_object<Tbuf_module> tbuf_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  tbuf_module.construct();
  Tbuf_value::print_ticks = [](String_buffer &b, Signed64 t, bool plus) {
    Unsigned64 mag = Unsigned64(t < 0 ? -t : t);
    Unsigned64 ns = Timer::scalers_ready() ? Timer::cnt_to_ns(mag) : mag;
    Telv::print_time_ns(b, t < 0 ? -Signed64(ns) : Signed64(ns), plus ? '+' : 0);
  };
}
