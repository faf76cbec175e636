#pragma once
// The named initial capabilities of a program started from Lua: the caps table of its
// start environment, walked once (functions called once), giving each capability its
// selector in the new task; then the entries for its start records and the maps into
// the new task, both from that one list.
#include <vector>

#include "lua.h"
#include "qb/types.h"

namespace Ldr { class Stack; }

namespace Lua {

class Initial_caps
{
public:
  enum : qb_cap_sel_t { Telv_sel = 0xa000, Sel_step = 0x1000 };
  enum : unsigned { Name_max = 16 };

  struct Entry
  {
    char name[Name_max];
    unsigned name_len;
    qb_cap_sel_t src;      // in the init program (a counted reference is held)
    unsigned rights;
    qb_cap_sel_t dst;      // in the new task
  };

  Initial_caps() = default;
  ~Initial_caps();
  Initial_caps(Initial_caps const &) = delete;
  Initial_caps &operator=(Initial_caps const &) = delete;

  // Walks the field caps of the table at env; answers the first selector after the
  // entries (first itself without a caps table). Raises Lua errors.
  qb_cap_sel_t collect(lua_State *L, int env, qb_cap_sel_t first);
  // The entries {selector, 0, name} below the stack pointer, in walk order.
  void push_entries(Ldr::Stack &s) const;
  // Maps every entry into task; raises Qb::Runtime_error on a failed map.
  void map_all(qb_cap_sel_t task) const;

  std::vector<Entry> const &entries() const { return _entries; }

private:
  std::vector<Entry> _entries;
};

// The capability field of the start environment at env: a function is called with the
// environment (again while it gives a function). Answers false for nil (the default
// applies); *sel and *rights for a capability (a counted reference is taken, which the
// caller drops); anything else is the Lua error "error: capability expected '<field>'".
bool read_cap_field(lua_State *L, int env, char const *field, qb_cap_sel_t *sel, unsigned *rights);

} // namespace Lua
