#include "debugger/telv_table.h"
#include "debugger/telv_core.h"
#include "platform/console/key_codes.h"

char Telv_table::col_sep(unsigned col) const
{
  return col == 0 && has_row_labels() ? ':' : ' ';
}

unsigned Telv_table::width() const
{
  return Telv::state().width;
}

unsigned Telv_table::height() const
{
  unsigned h = Telv::state().height;
  return h > _header_rows + 2 ? h - _header_rows - 1 : 1;
}

Mword Telv_table::data_rows_shown() const
{
  unsigned h = height();
  if (has_col_labels())
    h = h > 1 ? h - 1 : 1;
  return h;
}

unsigned Telv_table::last_col_shown() const
{
  unsigned used = has_row_labels() ? col_width(0) + 1 : 0;
  unsigned c = _left;
  used += col_width(c);
  while (c + 1 < cols() && used + 1 + col_width(c + 1) <= width())
    used += 1 + col_width(++c);
  return c;
}

void Telv_table::clamp()
{
  if (_row < first_row())
    _row = first_row();
  if (_row >= rows())
    _row = rows() - 1;
  if (_col < first_col())
    _col = first_col();
  if (_col >= cols())
    _col = cols() - 1;
}

// Moves the window just enough to hold the cursor, never past the end of the data.
void Telv_table::fit_window()
{
  Mword shown = data_rows_shown();
  if (_top < first_row())
    _top = first_row();
  if (_row < _top)
    _top = _row;
  else if (_row - _top >= shown)
    _top = _row - shown + 1;
  Mword data = rows() - first_row();
  if (data > shown && _top > rows() - shown)
    _top = rows() - shown;
  if (data <= shown)
    _top = first_row();

  if (_left < first_col())
    _left = first_col();
  if (_col < _left)
    _left = _col;
  while (_col > last_col_shown())
    ++_left;
}

unsigned Telv_table::screen_row_of(Mword row) const
{
  unsigned base = _header_rows + 1;
  if (has_col_labels())
    {
      if (row == 0)
        return base;
      ++base;
    }
  return base + unsigned(row - _top);
}

unsigned Telv_table::screen_col_of(unsigned col) const
{
  unsigned x = 1;
  if (has_row_labels())
    {
      if (col == 0)
        return x;
      x += col_width(0) + 1;
    }
  for (unsigned c = _left; c < col; ++c)
    x += col_width(c) + 1;
  return x;
}

void Telv_table::erase_rest(unsigned used)
{
  if (width() >= Telv::state().width)
    Telv::puts("\033[K");
  else if (used < width())
    Telv::printf("\033[%luX", static_cast<unsigned long>(width() - used));
}

void Telv_table::draw_row(Mword row, unsigned screen_row)
{
  Telv::cursor(screen_row, 1);
  unsigned used = 0;
  unsigned last = last_col_shown();
  if (has_row_labels())
    {
      draw_entry(row, 0);
      Telv::putchar(col_sep(0));
      used += col_width(0) + 1;
    }
  for (unsigned c = _left; c <= last; ++c)
    {
      draw_entry(row, c);
      used += col_width(c);
      if (c < last)
        {
          Telv::putchar(col_sep(c));
          ++used;
        }
    }
  erase_rest(used);
}

void Telv_table::draw_all()
{
  if (has_col_labels())
    draw_row(0, screen_row_of(0));
  Mword shown = data_rows_shown();
  for (Mword i = 0; i < shown; ++i)
    {
      unsigned y = screen_row_of(_top + i);
      if (_top + i < rows())
        draw_row(_top + i, y);
      else
        {
          Telv::cursor(y, 1);
          erase_rest(0);
        }
    }
}

void Telv_table::draw_cell(Mword row, unsigned col)
{
  Telv::cursor(screen_row_of(row), screen_col_of(col));
  draw_entry(row, col);
}

void Telv_table::move_rows(Mword n, bool down)
{
  if (down)
    {
      Mword room = rows() - 1 - _row;
      _row += n < room ? n : room;
      _top += n;
    }
  else
    {
      Mword room = _row - first_row();
      _row -= n < room ? n : room;
      _top = _top - first_row() > n ? _top - n : first_row();
    }
}

void Telv_table::move_col(bool right)
{
  if (right)
    {
      if (_col + 1 < cols())
        ++_col;
      else if (_row + 1 < rows())
        {
          ++_row;
          _col = first_col();
        }
    }
  else
    {
      if (_col > first_col())
        --_col;
      else if (_row > first_row())
        {
          --_row;
          _col = cols() - 1;
        }
    }
}

bool Telv_table::table_key(int key, int *result)
{
  Mword page = data_rows_shown();
  switch (key)
    {
    case Telv::Key_esc_char:
      *result = 0;
      return true;
    case 'H': case Key_home:
      _row = first_row();
      _col = first_col();
      return false;
    case 'L': case Key_end:
      _row = rows() - 1;
      _col = cols() - 1;
      return false;
    case 'K': case Key_page_up: move_rows(page, false); return false;
    case 'J': case Key_page_down: move_rows(page, true); return false;
    case 'k': case Key_cursor_up: move_rows(1, false); return false;
    case 'j': case Key_cursor_down: move_rows(1, true); return false;
    case 'h': case Key_cursor_left: move_col(false); return false;
    case 'l': case Key_cursor_right: move_col(true); return false;
    default:
      if (Telv::take_command_key(key))
        {
          *result = 0;
          return true;
        }
      return false;
    }
}

int Telv_table::show(Mword row, unsigned col)
{
  if (rows() <= first_row() || cols() <= first_col())
    return 0;
  _row = row;
  _col = col;
  clamp();
  bool redraw = true;
  Mword drawn_top = 0;
  unsigned drawn_left = 0;
  for (;;)
    {
      if (rows() <= first_row() || cols() <= first_col())
        return 0;
      clamp();
      fit_window();
      if (redraw || _top != drawn_top || _left != drawn_left)
        {
          draw_all();
          drawn_top = _top;
          drawn_left = _left;
          redraw = false;
        }
      print_statline(_row, _col);
      Telv::cursor(screen_row_of(_row), screen_col_of(_col));

      Mword old_row = _row;
      unsigned old_col = _col;
      int key = Telv::get_key();
      int result = 0;
      switch (key_pressed(key, &_row, &_col))
        {
        case Redraw_entry:
          break;
        case Redraw_all:
          redraw = true;
          break;
        case Edit_entry:
          clamp();
          fit_window();
          if (_top != drawn_top || _left != drawn_left)
            {
              draw_all();
              drawn_top = _top;
              drawn_left = _left;
            }
          edit_entry(_row, _col, screen_col_of(_col), screen_row_of(_row));
          break;
        case Leave_done:
          return 1;
        case Leave_back:
          return 0;
        default:
          if (table_key(key, &result))
            return result;
          break;
        }
      // The cell left and the cell reached show the cursor's move; a moved window
      // is redrawn whole on the next turn.
      clamp();
      fit_window();
      if (!redraw && _top == drawn_top && _left == drawn_left)
        {
          draw_cell(old_row, old_col);
          if (old_row != _row || old_col != _col)
            draw_cell(_row, _col);
        }
    }
}
