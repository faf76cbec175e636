#pragma once
// A scrolling grid of cells supplied by a provider: a row-label column (column 0)
// and a column-label row (row 0) that stay on screen, a cursor over the other cells,
// paging and line-wise movement, and in-place editing of a cell.
#include "platform/types.h"

class Telv_table
{
public:
  // What key_pressed asks of the table; any other code lets the table handle the key.
  enum Action : int
  {
    Handle_key   = 0,
    Redraw_entry = 1,
    Redraw_all   = 2,
    Edit_entry   = 3,
    Leave_done   = 4,   // show() answers 1
    Leave_back   = 5,   // show() answers 0
  };

  explicit Telv_table(unsigned header_rows = 0) : _header_rows(header_rows) {}

  virtual unsigned col_width(unsigned col) const = 0;
  virtual unsigned cols() const = 0;
  virtual Mword rows() const = 0;
  // The character after a column: ':' after the row labels, ' ' elsewhere.
  virtual char col_sep(unsigned col) const;
  // Prints the cell's text, col_width(col) characters, at the terminal's cursor.
  virtual void draw_entry(Mword row, unsigned col) = 0;
  // May move row and col; answers an Action.
  virtual int key_pressed(int key, Mword *row, unsigned *col) = 0;
  virtual void print_statline(Mword row, unsigned col) = 0;
  virtual bool has_row_labels() const { return true; }
  virtual bool has_col_labels() const { return false; }
  virtual unsigned width() const;
  virtual unsigned height() const;
  // Edits the cell shown at screen column x, row y; true when it changed.
  virtual bool edit_entry(Mword, unsigned, unsigned, unsigned) { return false; }

  // Runs the table from the cell (row, col) until the provider or the user ends it:
  // 1 or 0 as the provider's action code says, 0 on ESC or a debugger command key.
  int show(Mword row, unsigned col);

  // The cell under the cursor, for providers that highlight it.
  Mword cursor_row() const { return _row; }
  unsigned cursor_col() const { return _col; }

protected:
  ~Telv_table() = default;

private:
  Mword first_row() const { return has_col_labels() ? 1 : 0; }
  unsigned first_col() const { return has_row_labels() ? 1 : 0; }
  Mword data_rows_shown() const;
  // The columns shown from the window's first; at least one.
  unsigned last_col_shown() const;
  void clamp();
  void fit_window();
  void draw_all();
  void draw_row(Mword row, unsigned screen_row);
  void erase_rest(unsigned used);
  void draw_cell(Mword row, unsigned col);
  unsigned screen_row_of(Mword row) const;
  unsigned screen_col_of(unsigned col) const;
  void move_rows(Mword n, bool down);
  void move_col(bool right);
  // True when the key ends the table, with the answer in *result.
  bool table_key(int key, int *result);

  unsigned _header_rows;
  Mword _row = 0, _top = 0;
  unsigned _col = 0, _left = 0;
};
