// The table viewer against a scripted terminal whose screen is modelled: what the
// grid shows, where the cursor goes, how keys move it and what the provider's
// action codes do.
#include <gtest/gtest.h>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#include "debugger/push_console.h"
#include "debugger/telv_core.h"
#include "debugger/telv_io.h"
#include "debugger/telv_options.h"
#include "debugger/telv_table.h"
#include "platform/console/key_codes.h"
#include "screen_model.h"

namespace {

// Cells "r.c" five wide, row labels "%4lu", column labels "c<n>".
struct Grid : Telv_table
{
  explicit Grid(unsigned header = 0) : Telv_table(header) {}
  Mword nrows = 10;
  unsigned ncols = 4;       // with the label column
  unsigned cell = 5;
  bool col_labels = false;
  unsigned table_width = 0; // 0: the screen's
  Mword stat_row = ~0ul;
  unsigned stat_col = ~0u;
  int draws = 0;
  struct Edit { Mword row; unsigned col, x, y; };
  std::vector<Edit> edits;

  unsigned col_width(unsigned c) const override { return c == 0 ? 4 : cell; }
  unsigned cols() const override { return ncols; }
  Mword rows() const override { return nrows; }
  bool has_col_labels() const override { return col_labels; }
  unsigned width() const override { return table_width ? table_width : Telv_table::width(); }
  void draw_entry(Mword r, unsigned c) override
  {
    ++draws;
    char t[32];
    if (col_labels && r == 0)
      snprintf(t, sizeof(t), "%-*s", int(col_width(c)), c == 0 ? "" : ("c" + std::to_string(c)).c_str());
    else if (c == 0)
      snprintf(t, sizeof(t), "%4lu", static_cast<unsigned long>(r));
    else
      snprintf(t, sizeof(t), "%*s", int(cell), (std::to_string(r) + "." + std::to_string(c)).c_str());
    Telv::puts(t);
  }
  int key_pressed(int key, Mword *r, unsigned *c) override
  {
    switch (key)
      {
      case 'e': return Edit_entry;
      case 'q': return Leave_done;
      case 'Q': return Leave_back;
      case 'r': return Redraw_all;
      case 'n': *r += 2; *c = 1; return Redraw_entry;
      default: return Handle_key;
      }
  }
  void print_statline(Mword r, unsigned c) override { stat_row = r; stat_col = c; }
  bool edit_entry(Mword r, unsigned c, unsigned x, unsigned y) override
  {
    edits.push_back({ r, c, x, y });
    return true;
  }
};

struct Table : Screen_test
{
  int run(Grid &g, std::string const &keys, Mword row = 0, unsigned col = 1)
  {
    screen.type(keys);
    return g.show(row, col);
  }
  // Where the last cursor move put the terminal's cursor.
  std::string last_cursor() const
  {
    std::smatch m;
    std::string last, rest = screen.out;
    while (std::regex_search(rest, m, std::regex("\033\\[[0-9]+;[0-9]+H")))
      {
        last = m.str();
        rest = m.suffix();
      }
    return last;
  }
};

TEST_F(Table, draws_labels_cells_and_clears_the_rest)
{
  Grid g;
  EXPECT_EQ(run(g, "\033"), 0);
  EXPECT_EQ(screen.row(1).substr(0, 24), "   0:  0.1   0.2   0.3  ");
  EXPECT_EQ(screen.row(1).find_first_not_of(' ', 22), std::string::npos);
  EXPECT_EQ(screen.row(10).substr(0, 22), "   9:  9.1   9.2   9.3");
  for (unsigned r = 11; r <= 24; ++r)
    EXPECT_EQ(screen.row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(screen.row(25), std::string(80, '#'));          // the status line is the provider's
  EXPECT_EQ(g.stat_row, 0u);
  EXPECT_EQ(g.stat_col, 1u);
  EXPECT_NE(screen.out.find("\033[1;6H"), std::string::npos); // the cursor on cell (0, 1)
}

TEST_F(Table, keys_move_the_cursor)
{
  struct Case { std::string keys; Mword row; unsigned col; Mword from_row; unsigned from_col; } const cases[] = {
    { "l", 0, 2, 0, 1 },
    { "lll", 1, 1, 0, 1 },                       // Right wraps to the next row
    { "h", 3, 3, 4, 1 },                         // Left wraps to the previous row
    { "h", 0, 1, 0, 1 },                         // ... not before the first cell
    { "l", 9, 3, 9, 3 },                         // ... nor after the last
    { "jj", 2, 1, 0, 1 },
    { "k", 0, 2, 0, 2 },
    { "j", 9, 2, 9, 2 },
    { "L", 9, 3, 2, 1 },
    { "H", 0, 1, 7, 2 },
    { "n", 2, 1, 0, 3 },                         // the provider moves the cursor
    { "ll", 0, 3, 0, 1 },
  };
  for (Case const &c : cases)
    {
      Grid g;
      screen.keys.clear();
      run(g, c.keys + "\033", c.from_row, c.from_col);
      EXPECT_EQ(g.stat_row, c.row) << c.keys;
      EXPECT_EQ(g.stat_col, c.col) << c.keys;
    }
}

TEST_F(Table, special_keys_and_pages)
{
  Grid g;
  g.nrows = 100;
  screen.keys = { Key_page_down, Key_cursor_right, 27 };
  g.show(3, 1);
  EXPECT_EQ(g.stat_row, 27u);                      // one screen: 24 rows
  EXPECT_EQ(g.stat_col, 2u);
  EXPECT_EQ(screen.row(1).substr(0, 4), "  24");   // the window moved by a page as well
  EXPECT_EQ(screen.row(4).substr(0, 4), "  27");
  EXPECT_EQ(last_cursor(), "\033[4;12H");

  screen.keys = { 'J', 'J', 'J', 'J', 'J', 27 };
  g.show(0, 1);
  EXPECT_EQ(g.stat_row, 99u);
  EXPECT_EQ(screen.row(1).substr(0, 4), "  76");   // never past the data's end
  EXPECT_EQ(screen.row(24).substr(0, 4), "  99");

  screen.keys = { Key_page_up, 'K', Key_end, Key_home, Key_cursor_up, 27 };
  g.show(30, 2);
  EXPECT_EQ(g.stat_row, 0u);
  EXPECT_EQ(g.stat_col, 1u);
  EXPECT_EQ(screen.row(1).substr(0, 4), "   0");
}

TEST_F(Table, wide_rows_scroll_sideways_with_the_labels_kept)
{
  Grid g;
  g.ncols = 21;
  g.cell = 8;    // 5 + 8 columns of 9 fit 80 characters
  run(g, "\033");
  EXPECT_NE(screen.row(1).find("     0.8"), std::string::npos);
  EXPECT_EQ(screen.row(1).find("0.9"), std::string::npos);
  run(g, "L\033");
  EXPECT_EQ(screen.row(10).substr(0, 5), "   9:");
  EXPECT_NE(screen.row(10).find("    9.20"), std::string::npos);
  EXPECT_EQ(screen.row(10).find("9.12 "), std::string::npos);
  EXPECT_EQ(last_cursor(), "\033[10;69H");
}

TEST_F(Table, column_labels_stay_on_top)
{
  Grid g;
  g.col_labels = true;
  g.nrows = 61;          // the label row and 60 data rows
  screen.keys = { 'H', Key_page_down, 27 };
  g.show(5, 1);
  EXPECT_EQ(g.stat_row, 24u);                   // the first data row is 1; pages of 23
  EXPECT_EQ(screen.row(1).substr(0, 11), "    :c1    ");
  EXPECT_EQ(screen.row(2).substr(0, 4), "  24");
  run(g, "k\033", 1, 1);
  EXPECT_EQ(g.stat_row, 1u);                    // the label row takes no cursor
}

TEST_F(Table, provider_actions)
{
  Grid g;
  EXPECT_EQ(run(g, "q"), 1);
  EXPECT_EQ(run(g, "Q"), 0);
  EXPECT_EQ(run(g, "llje\033"), 0);
  ASSERT_EQ(g.edits.size(), 1u);
  EXPECT_EQ(g.edits[0].row, 1u);
  EXPECT_EQ(g.edits[0].col, 3u);
  EXPECT_EQ(g.edits[0].x, 18u);                 // "   1:" + two cells of 5 and their blanks
  EXPECT_EQ(g.edits[0].y, 2u);

  g.draws = 0;
  run(g, "r\033");
  EXPECT_EQ(g.draws, 2 * 40);                   // drawn at the start and again on request
  g.draws = 0;
  run(g, "l\033");
  EXPECT_EQ(g.draws, 40 + 2);                   // a move redraws the cells left and reached
}

TEST_F(Table, a_command_key_leaves_for_its_command)
{
  Grid g;
  EXPECT_EQ(run(g, "g"), 0);
  EXPECT_EQ(Telv::state().pending_cmd_key, 'g');
  Telv::state().pending_cmd_key = 0;
  EXPECT_EQ(run(g, "z\033"), 0);                // no command: ignored until ESC
  EXPECT_EQ(Telv::state().pending_cmd_key, 0);
}

TEST_F(Table, narrower_than_the_screen_erases_only_its_own_width)
{
  Grid g;
  g.table_width = 30;
  g.nrows = 3;
  run(g, "\033");
  EXPECT_EQ(screen.row(1).substr(0, 30), "   0:  0.1   0.2   0.3        ");
  EXPECT_EQ(screen.row(1).substr(30), std::string(50, '#'));
  EXPECT_EQ(screen.row(4).substr(0, 30), std::string(30, ' '));
  EXPECT_NE(screen.out.find("\033[8X"), std::string::npos);
  EXPECT_EQ(screen.out.find("\033[K"), std::string::npos);
}

TEST_F(Table, header_rows_shift_the_grid_and_an_empty_table_ends_at_once)
{
  Grid g(2);
  g.nrows = 40;
  run(g, "L\033");
  EXPECT_EQ(screen.row(3).substr(0, 4), "  18");  // 22 rows under a header of two
  EXPECT_EQ(screen.row(24).substr(0, 4), "  39");
  EXPECT_EQ(screen.row(1), std::string(80, '#'));

  Grid empty;
  empty.nrows = 0;
  screen.out.clear();
  EXPECT_EQ(run(empty, "q"), 0);
  EXPECT_EQ(screen.out, "");
}

} // namespace
