// The list viewer against a scripted terminal with a modelled screen: an empty
// list, paging and the cursor, the regular-expression filter, links, modes whose
// list is empty, and the keys that leave it.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>
#include "debugger/push_console.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_list.h"
#include "debugger/telv_options.h"
#include "platform/console/key_codes.h"
#include "screen_model.h"

namespace {

// Items 0 .. n-1; item i prints as "K<i>" when i is even, "x<i>" when odd. Mode 1
// keeps no item at all.
struct Numbers : Telv_list
{
  explicit Numbers(int n) : items(size_t(n))
  {
    for (int i = 0; i < n; ++i)
      items[size_t(i)] = i;
  }
  std::vector<int> items;
  int mode = 0;
  int link_to = -1;
  int leave_on = -1;
  std::vector<int> entered, keys_taken;

  int index(Item i) const { return *static_cast<int const *>(i); }
  Item at(int i) const { return i >= 0 && i < int(items.size()) ? &items[size_t(i)] : nullptr; }

  char const *show_mode() const override { return mode ? "[none]" : "[all]"; }
  void next_mode() override { mode ^= 1; }
  Item begin() const override { return mode ? nullptr : at(0); }
  char const *title() const override { return "[Numbers]"; }
  void show_item(String_buffer *line, String_buffer *detail, Item item) const override
  {
    if (line)
      line->printf("%c%02d", index(item) % 2 ? 'x' : 'K', index(item));
    if (detail)
      detail->printf("detail %d", index(item));
  }
  bool seek(int dir, Item *item) const override
  {
    Item n = at(index(*item) + dir);
    if (!n)
      return false;
    *item = n;
    return true;
  }
  bool enter_item(Item i) override
  {
    entered.push_back(index(i));
    return index(i) != leave_on;
  }
  Item anchor(Item i) const override { return mode ? nullptr : i; }
  Item follow_link(Item i) const override { return link_to >= 0 ? at(link_to) : i; }
  bool handle_key(Item i, int key) override
  {
    if (key != 'z')
      return false;
    keys_taken.push_back(index(i));
    return true;
  }
};

struct List : Screen_test
{
  // The item lines shown (rows 2 .. 22), without trailing blanks.
  std::vector<std::string> shown() const
  {
    std::vector<std::string> v;
    for (unsigned r = 2; r <= 22; ++r)
      {
        std::string s = screen.row(r);
        s = s.substr(0, s.find_last_not_of(' ') + 1);
        if (!s.empty())
          v.push_back(s);
      }
    return v;
  }
  // The line the terminal's cursor was left on for the next key.
  unsigned cursor_row() const
  {
    std::smatch m;
    std::string rest = screen.out;
    unsigned row = 0;
    while (std::regex_search(rest, m, std::regex("\033\\[([0-9]+);1H")))
      {
        row = unsigned(std::stoul(m[1]));
        rest = m.suffix();
      }
    return row;
  }
};

TEST_F(List, an_empty_list_says_so)
{
  Numbers l(0);
  l.show();
  EXPECT_EQ(screen.row(1).substr(0, 9), "[Numbers]");
  EXPECT_EQ(screen.row(2).substr(0, 7), "[EMPTY]");
}

TEST_F(List, pages_and_ends)
{
  Numbers l(100);
  struct Case { std::vector<int> keys; std::string top, cursor_line; } const cases[] = {
    { { 'j', 'j' }, "K00", "K02" },
    { { 'J' }, "x21", "x21" },                    // 21 rows a page on 25 lines
    { { Key_page_down, 'j', 'K' }, "K00", "x01" },
    { { 'j', 'j', 'j', Key_page_up }, "K00", "K00" },   // the top cannot follow: the cursor does
    { { 'L' }, "x79", "x99" },
    { { Key_end, 'j', Key_home }, "K00", "K00" },
    { { 'J', 'J', 'J', 'J', 'J' }, "x99", "x99" }, // no further than the last item
    { { 'k' }, "K00", "K00" },
  };
  for (Case const &c : cases)
    {
      Numbers n(100);
      screen.keys.assign(c.keys.begin(), c.keys.end());
      screen.keys.push_back(27);
      n.show();
      std::vector<std::string> v = shown();
      ASSERT_FALSE(v.empty());
      EXPECT_EQ(v.front(), c.top) << c.keys.size();
      EXPECT_EQ(screen.row(cursor_row()).substr(0, 3), c.cursor_line) << c.keys.size();
    }
  // The detail of the cursor's item, right-aligned on the last line but one.
  screen.keys = { 'j', 27 };
  l.show();
  EXPECT_EQ(screen.row(24).substr(72), "detail 1");
}

TEST_F(List, the_filter_keeps_the_matching_lines)
{
  Numbers l(12);
  screen.type("/^K\r");
  l.show();
  EXPECT_EQ(shown(), (std::vector<std::string>{ "K00", "K02", "K04", "K06", "K08", "K10" }));
  l.show();                                       // shown again: still filtered
  EXPECT_EQ(shown().size(), 6u);
  Numbers bad(12);
  screen.type("/x{\rq");                          // does not compile: said so, filter cleared
  bad.show();
  EXPECT_NE(screen.out.find("Error in regexp"), std::string::npos);
  EXPECT_EQ(shown().size(), 12u);
}

TEST_F(List, enter_tab_and_keys_act_on_the_cursor_item)
{
  Numbers l(30);
  l.link_to = 25;
  l.leave_on = 25;
  screen.type("j\r\tz\r");
  l.show();
  EXPECT_EQ(l.entered, (std::vector<int>{ 1, 25 }));   // Enter on 25 leaves
  EXPECT_EQ(l.keys_taken, (std::vector<int>{ 25 }));
  EXPECT_EQ(shown().front(), "x25");                    // Tab scrolled to the link
}

TEST_F(List, an_empty_mode_takes_keys_without_an_item)
{
  Numbers l(5);
  screen.type(" j\r\tzJL ");
  l.show();
  EXPECT_TRUE(l.entered.empty());
  EXPECT_TRUE(l.keys_taken.empty());
  EXPECT_EQ(shown().front(), "K00");                   // back in the mode with items
}

TEST_F(List, a_command_key_leaves_for_its_command)
{
  Numbers l(5);
  screen.type("g");
  l.show();
  EXPECT_EQ(Telv::state().pending_cmd_key, 'g');
}

} // namespace
