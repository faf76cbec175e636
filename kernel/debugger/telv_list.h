#pragma once
// A scrolling list of items supplied by a provider: modes, links between items,
// selection. Items are opaque pointers of the provider.
#include "debugger/telv_regex.h"
#include "platform/types.h"

class String_buffer;

class Telv_list
{
public:
  typedef void const *Item;

  virtual char const *show_mode() const { return "[std mode]"; }
  virtual void next_mode() {}
  virtual void key_s() {}
  virtual Item begin() const = 0;
  // The item's list line into line and its detail text into detail (each when given).
  virtual void show_item(String_buffer *line, String_buffer *detail, Item item) const = 0;
  virtual char const *title() const = 0;
  // One step forward (+1) or backward (-1); false at the end.
  virtual bool seek(int dir, Item *item) const = 0;
  // True to stay in the list after Enter.
  virtual bool enter_item(Item) { return true; }
  virtual Item follow_link(Item item) const { return item; }
  virtual bool handle_key(Item, int) { return false; }
  virtual Item parent(Item) const { return nullptr; }
  virtual Item anchor(Item item) const { return item; }

  // Runs the list until the user leaves it.
  void show();

protected:
  ~Telv_list() = default;

private:
  // The filter applied: the next (or first) item whose line matches.
  bool passes(Item item) const;
  bool step(int dir, Item *item) const;
  Item first() const;
  void ask_filter();
  void page(int dir);
  void last_page();
  void draw();
  unsigned rows() const;
  Item _top = nullptr, _selected = nullptr;
  unsigned _row = 0;
  char _filter[21] = "";
};
