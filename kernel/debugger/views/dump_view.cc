// The memory dump screen: a page of words, bytes or characters of a task, of the
// kernel or of physical memory, with editing, pointers followed into nested dumps,
// a highlight around a value and page-wise Home and End.
#include "debugger/views/dump_view.h"
#include "debugger/telv_core.h"
#include "debugger/telv_memory.h"
#include "debugger/telv_options.h"
#include "debugger/views/dump_cells.h"
#include "platform/console/key_codes.h"
#include "platform/console/mux_console.h"

namespace {

typedef unsigned long ul;
using Dump_cells::Geometry;
using Dump_cells::Pos;

// Survive from one use of the dump to the next.
char mode = 'd';
Dump_cells::Highlight highlight;

bool read_word(Mword space, Address a, Mword *w)
{
  return Telv::peek_task(Telv_address{ a, space }, w, sizeof(*w)) == 0;
}

class Dump_screen
{
public:
  Dump_screen(Mword space, Address addr, unsigned depth)
  : _space(space), _depth(depth), _g(Geometry::of(Telv::state().width)), _pos(_g.at(addr)),
    _top(_pos.row)
  {}

  bool run();

private:
  unsigned rows() const { return Telv::state().height > 2 ? Telv::state().height - 1 : 1; }
  Address address() const { return _g.address(_pos); }
  void draw();
  void status();
  void edit();
  void move_rows(long delta);
  void print_row(Mword row, char row_mode, Pos const *cursor);
  void gzip_range();

  Mword _space;
  unsigned _depth;
  Geometry _g;
  Pos _pos;
  Mword _top;
};

void Dump_screen::draw()
{
  if (_pos.row < _top)
    _top = _pos.row;
  else if (_pos.row - _top >= rows())
    _top = _pos.row - rows() + 1;
  Telv::cursor(1, 1);
  for (unsigned r = 0; r < rows(); ++r)
    {
      Mword row = _top + r;
      if (row > _g.last_row() || row < _top)
        {
          Telv::puts("\033[K\n");
          continue;
        }
      print_row(row, mode, &_pos);
      Telv::puts("\033[K\n");
    }
  status();
}

void Dump_screen::print_row(Mword row, char row_mode, Pos const *cursor)
{
  Telv::printf("%0*lx", int(Dump_cells::Label_width), ul(row * _g.bytes_per_row()));
  for (unsigned c = 1; c < _g.columns; ++c)
    {
      Mword w = 0;
      bool ok = read_word(_space, _g.address({ row, c }), &w);
      char cell[32];
      Dump_cells::data_cell(cell, sizeof(cell), row_mode, ok, w, highlight);
      bool here = cursor && row == cursor->row && c == cursor->col;
      Telv::printf(" %s%s%s", here ? "\033[7m" : "", cell, here ? "\033[m" : "");
    }
}

// The rows from the start's to the end's, in words, through the compressing console.
void Dump_screen::gzip_range()
{
  Mux_console *m = Telv::consoles();
  if (!m || !m->find_console(Console::Gzip))
    return;
  Telv::cursor(Telv::state().height, 27);
  Telv::puts("[\033[K");
  Unsigned64 start, end;
  if (!Telv::read_number(&start, 8, 16, -1))
    return;
  Telv::putchar('-');
  if (!Telv::read_number(&end, 8, 16, -1) || end < start)
    return;
  m->enable_exclusive(Console::Gzip);
  Mword first = _g.at(Address(start)).row;
  Mword n = _g.dump_rows(Address(start), Address(end));
  for (Mword i = 0; i < n; ++i)
    {
      print_row(first + i, 'd', nullptr);
      Telv::puts("\n");
    }
  m->disable_exclusive(Console::Gzip);
}

void Dump_screen::status()
{
  char name[32];
  Telv::space_name(_space, address(), name, sizeof(name));
  Telv::prompt_line("dump", mode == 'd' ? "e=edit u=disasm D=dump <Space>=mode <CR>=goto addr"
                                        : "<Space>=mode",
                    "%c<%08lx> %s", mode, ul(address()), name);
}

void Dump_screen::edit()
{
  Mword w = 0;
  read_word(_space, address(), &w);
  Telv::prompt_line("dump", "<CR>=commit change", "edit <%08lx> = %08lx", ul(address()), ul(w));
  Unsigned64 v;
  if (Telv::read_number(&v, 8, 16, -1))
    {
      Mword nw = Mword(v);
      Telv::poke_task(Telv_address{ address(), _space }, &nw, sizeof(nw));
    }
}

void Dump_screen::move_rows(long delta)
{
  if (delta < 0)
    _pos.row = _pos.row < Mword(-delta) ? 0 : _pos.row - Mword(-delta);
  else
    _pos.row = _pos.row > _g.last_row() - Mword(delta) ? _g.last_row() : _pos.row + Mword(delta);
}

bool Dump_screen::run()
{
  if (_depth == 0)
    Telv::clear_screen(0);
  for (;;)
    {
      draw();
      int key = Telv::get_key();
      Mword w = 0;
      switch (key)
        {
        case ' ':
          mode = Dump_cells::next_mode(mode);
          break;
        case '\n': case '\r':
          if (mode == 'd' && _depth <= Telv_dump::Max_nested_depth && read_word(_space, address(), &w)
              && !Telv_dump::open(_space, w, _depth + 1))
            return false;
          break;
        case 'c':
          if (mode == 'd' && _depth <= Telv_dump::Max_nested_depth && read_word(_space, address(), &w))
            highlight = Dump_cells::Highlight::around(w);
          break;
        case 'e':
          if (mode == 'd')
            edit();
          break;
        case 'D':
          gzip_range();
          break;
        case 'r': case Telv::Key_tab: case 'u':
          break;
        case Key_end:
          _pos = _g.end(_pos);
          break;
        case Key_home:
          if (_depth > 0)
            return true;
          if (_space != Telv_address::Kernel || address() != 0)
            _pos = _g.home(_pos);
          break;
        case Key_cursor_down: move_rows(1); break;
        case Key_cursor_up: move_rows(-1); break;
        case Key_page_down: move_rows(long(rows())); break;
        case Key_page_up: move_rows(-long(rows())); break;
        case Key_cursor_left:
          if (_pos.col > 1)
            --_pos.col;
          break;
        case Key_cursor_right:
          if (_pos.col + 1 < _g.columns)
            ++_pos.col;
          break;
        default:
          return false;
        }
    }
}

} // namespace

bool Telv_dump::open(Mword space, Address addr, unsigned depth)
{
  Dump_screen s(space, addr, depth);
  return s.run();
}
