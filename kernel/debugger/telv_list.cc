#include "debugger/telv_list.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "platform/console/key_codes.h"

unsigned Telv_list::rows() const
{
  unsigned h = Telv::state().height;
  return h > 4 ? h - 4 : 1;
}

namespace {

// Copies at most `width` visible characters of text (escape sequences ESC '[' ...
// letter are kept whole and not counted).
void print_cut(char const *text, unsigned width)
{
  unsigned visible = 0;
  char const *p = text;
  while (*p && visible < width)
    {
      if (p[0] == '\033' && p[1] == '[')
        {
          char const *q = p + 2;
          while (*q && !((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')))
            ++q;
          if (*q)
            ++q;
          Telv::write(p, size_t(q - p));
          p = q;
          continue;
        }
      Telv::write(p++, 1);
      ++visible;
    }
}

} // namespace

namespace {
// One expression for whatever list is shown (lists do not nest).
Telv_regex list_regex;
bool filter_on;
}

bool Telv_list::passes(Item item) const
{
  if (!filter_on)
    return true;
  static char text[256];
  String_buffer b(text, sizeof(text));
  show_item(&b, nullptr, item);
  return list_regex.find(text);
}

bool Telv_list::step(int dir, Item *item) const
{
  Item it = *item;
  for (unsigned n = 0; n < 99999 && seek(dir, &it); ++n)
    if (passes(it))
      {
        *item = it;
        return true;
      }
  return false;
}

Telv_list::Item Telv_list::first() const
{
  Item it = begin();
  if (it && !passes(it) && !step(1, &it))
    return nullptr;
  return it;
}

void Telv_list::ask_filter()
{
  Telv::prompt_line("filter", nullptr, "%s=%s", "Regexp", _filter);
  if (!Telv::read_line(_filter, sizeof(_filter)))
    return;
  filter_on = false;
  if (!list_regex.start(_filter, Telv_regex::Icase))
    {
      Telv::prompt_line("search", "Error in regexp", nullptr);
      Telv::get_key();
      _filter[0] = 0;
      list_regex.finish();
    }
  else
    filter_on = list_regex.compiled();
  _top = _selected = first();
  _row = 0;
}

void Telv_list::draw()
{
  Telv::State const &s = Telv::state();
  Telv::cursor(1, 1);
  Telv::printf("%.*s\033[K\n", int(s.width), title());
  Item it = _top;
  static char line[256], detail[81];
  String_buffer db(detail, sizeof(detail));
  for (unsigned r = 0; r < rows(); ++r)
    {
      if (it)
        {
          String_buffer lb(line, sizeof(line));
          unsigned depth = 0;
          for (Item p = parent(it); p && depth < 16; p = parent(p))
            ++depth;
          for (unsigned d = 0; d < depth; ++d)
            Telv::putchar(' ');
          show_item(&lb, r == _row ? &db : nullptr, it);
          print_cut(line, s.width > depth ? s.width - depth : 0);
          Item next = it;
          it = step(1, &next) ? next : nullptr;
        }
      Telv::puts("\033[K\n");
    }
  Telv::cursor(s.height > 1 ? s.height - 1 : 1, 1);
  Telv::printf("%*s", int(s.width), detail);
  if (_filter[0])
    Telv::prompt_line("Objs", "<Space>=mode <Tab>=link <CR>=select /=filter", "%s (%s)", show_mode(), _filter);
  else
    Telv::prompt_line("Objs", "<Space>=mode <Tab>=link <CR>=select /=filter", "%s", show_mode());
  Telv::cursor(_row + 2, 1);
}

// Moves the cursor a screen of items on, the top line with it (paging seeks at most
// 99999 items either way).
void Telv_list::page(int dir)
{
  if (!_selected)
    return;
  unsigned moved = 0;
  for (Item n = _selected; moved < rows() && step(dir, &n); ++moved)
    _selected = n;
  unsigned top_moved = 0;
  for (Item n = _top; top_moved < moved && step(dir, &n); ++top_moved)
    _top = n;
  if (dir < 0)
    _row = _row + top_moved - moved;
}

void Telv_list::last_page()
{
  if (!_selected)
    return;
  for (unsigned n = 0; n < 99999; ++n)
    {
      Item next = _selected;
      if (!step(1, &next))
        break;
      _selected = next;
    }
  _top = _selected;
  _row = 0;
  for (Item n = _top; _row + 1 < rows() && step(-1, &n); ++_row)
    _top = n;
}

void Telv_list::show()
{
  // A list shown again keeps its filter (it compiled when it was typed).
  filter_on = false;
  if (_filter[0])
    {
      if (list_regex.start(_filter, Telv_regex::Icase))
        filter_on = list_regex.compiled();
      else
        _filter[0] = 0;
    }
  if (!_top)
    _top = first();
  if (!_selected)
    _selected = _top;
  Telv::clear_screen(0);
  if (!_top)
    {
      Telv::printf("%.*s\033[K\n", int(Telv::state().width), title());
      Telv::puts("[EMPTY]\n");
      return;
    }
  for (;;)
    {
      draw();
      int key = Telv::get_key();
      Item next = _selected;
      switch (key)
        {
        case Telv::Key_esc_char:
          Telv::clear_prompt_line();
          return;
        case Telv::Key_enter:
        case '\n':
          if (_selected && !enter_item(_selected))
            {
              Telv::clear_prompt_line();
              return;
            }
          break;
        case ' ':
          next_mode();
          _selected = _selected ? anchor(_selected) : nullptr;
          if (!_selected || !passes(_selected))
            _selected = first();
          _top = _selected;
          _row = 0;
          break;
        case Telv::Key_tab:
          if (!_selected)
            break;
          if (Item l = follow_link(_selected); l && l != _selected)
            {
              _selected = _top = l;
              _row = 0;
            }
          break;
        case 's':
          key_s();
          break;
        case 'j':
        case Key_cursor_down:
          if (_selected && step(1, &next))
            {
              _selected = next;
              if (_row + 1 < rows())
                ++_row;
              else
                step(1, &_top);
            }
          break;
        case 'k':
        case Key_cursor_up:
          if (_selected && step(-1, &next))
            {
              _selected = next;
              if (_row > 0)
                --_row;
              else
                _top = next;
            }
          break;
        case 'J':
        case Key_page_down:
          page(1);
          break;
        case 'K':
        case Key_page_up:
          page(-1);
          break;
        case 'L':
        case Key_end:
          last_page();
          break;
        case 'H':
        case Key_home:
          _top = _selected = first();
          _row = 0;
          break;
        case '/':
          ask_filter();
          break;
        default:
          if (_selected && handle_key(_selected, key))
            break;
          if (Telv::take_command_key(key))
            return;
          break;
        }
    }
}
