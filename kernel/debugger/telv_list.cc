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

void Telv_list::draw()
{
  Telv::State const &s = Telv::state();
  Telv::cursor(1, 1);
  Telv::printf("%.*s\033[K\n", int(s.width), title());
  Item it = _top;
  static char line[256], detail[81];
  for (unsigned r = 0; r < rows(); ++r)
    {
      if (it)
        {
          String_buffer lb(line, sizeof(line)), db(detail, sizeof(detail));
          unsigned depth = 0;
          for (Item p = parent(it); p && depth < 16; p = parent(p))
            ++depth;
          for (unsigned d = 0; d < depth; ++d)
            Telv::putchar(' ');
          show_item(&lb, r == _row ? &db : nullptr, it);
          print_cut(line, s.width > depth ? s.width - depth : 0);
          if (r == _row && detail[0])
            {
              Telv::puts("\033[K\n");
              Item next = it;
              if (!seek(1, &next))
                it = nullptr;
              else
                it = next;
              continue;
            }
          Item next = it;
          it = seek(1, &next) ? next : nullptr;
        }
      Telv::puts("\033[K\n");
    }
  Telv::prompt_line("Objs", "<Space>=mode <Tab>=link <CR>=select /=filter", "%s", show_mode());
  Telv::cursor(_row + 2, 1);
}

void Telv_list::show()
{
  if (!_top)
    _top = begin();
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
          if (!enter_item(_selected))
            {
              Telv::clear_prompt_line();
              return;
            }
          break;
        case ' ':
          next_mode();
          _selected = anchor(_selected);
          _top = _selected;
          _row = 0;
          break;
        case Telv::Key_tab:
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
          if (seek(1, &next))
            {
              _selected = next;
              if (_row + 1 < rows())
                ++_row;
              else
                seek(1, &_top);
            }
          break;
        case 'k':
        case Key_cursor_up:
          if (seek(-1, &next))
            {
              _selected = next;
              if (_row > 0)
                --_row;
              else
                _top = next;
            }
          break;
        case 'H':
        case Key_home:
          _top = _selected = begin();
          _row = 0;
          break;
        default:
          if (handle_key(_selected, key))
            break;
          if (Telv::take_command_key(key))
            return;
          break;
        }
    }
}
