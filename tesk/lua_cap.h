#pragma once
// Capability values of the Lua side: a userdata holding a selector, its rights and
// flags, and one counted reference on the selector's slot, with one user value (a
// table whose key 0 is the value's class). Classes live in one registry keyed by
// protocol number and mangled interface name; a value whose class is not known yet
// asks the capability's server through the meta protocol on first method lookup.
#include <cstdint>

#include "lauxlib.h"
#include "lua.h"
#include "qb/types.h"

namespace Lua {

struct Cap
{
  qb_cap_sel_t sel;
  uint16_t rights;   // bits 0-3 w s r d, bits 4-7 further map flags (n c)
  uint16_t flags;
  bool is_valid() const { return !(sel & QB_CAP_INVALID_BIT); }
};

extern char const Cap_meta[];     // "Qb::Cap"
extern char const Types_key[];    // "Qb::Tesk::TYPES"

// How long a method lookup waits for the meta protocol's answer: a server that never
// answers (or the init program's own main thread) must not hang the Lua side.
enum : unsigned { Meta_timeout_us = 2000000 };

// A new value: the invalid selector, rights 4, flags 0, an empty user-value table.
Cap *push_new_cap(lua_State *L);
Cap *check_cap(lua_State *L, int idx);
Cap *test_cap(lua_State *L, int idx);
// Gives c the selector, taking a reference on its slot.
void cap_set(Cap *c, qb_cap_sel_t sel);
// Pushes a value for the same capability (a new reference) sharing the class of the
// value at idx, with the given rights.
Cap *push_copy(lua_State *L, int idx, unsigned rights);
// Replaces the class key (protocol number or mangled name) on top by a new value of
// that class. An unknown key gives a classless value when classless is set, otherwise
// nothing is pushed and the result is null.
Cap *new_cap_of_class(lua_State *L, bool classless);
// A new value of the class of proto with sel and rights 7, stored as field name of the
// table on top.
void set_cap_field(lua_State *L, char const *name, long proto, qb_cap_sel_t sel);

void push_class_registry(lua_State *L);
// Creates the class registry, the base class and Qb.__cast.
void init_cap_types(lua_State *L);
// A class with methods, under its mangled name and (when has_proto) its protocol.
void register_class(lua_State *L, luaL_Reg const *methods, char const *mangled, bool has_proto,
                    long proto);

// The rights a rights string stands for: read, plus each letter's bit.
unsigned rights_of_string(char const *s);

// Asks the server of sel for its interface's mangled name (meta protocol, interface
// 0): 0, or the failure (-2000 - IPC error, a negative label, -1001 malformed).
int meta_interface_name(qb_cap_sel_t sel, char *name, unsigned size);

} // namespace Lua
