#pragma once
// The interface classes of capability values, and the other natively built parts of
// the module: the initial capabilities (Qb.Env), machine facts (Qb.Info), sleeping.
#include "lauxlib.h"
#include "lua_lib.h"

namespace Lua {

// The class of one interface: its methods, its mangled name and, when it has one
// that a factory or a reply could name, its protocol number.
class Cap_type_lib : public Lib
{
public:
  Cap_type_lib(luaL_Reg const *methods, char const *mangled, bool has_proto, long proto)
    : Lib(0), _methods(methods), _mangled(mangled), _has_proto(has_proto), _proto(proto) {}
  void init(lua_State *L) override;
  char const *mangled() const { return _mangled; }

private:
  luaL_Reg const *_methods;
  char const *_mangled;
  bool _has_proto;
  long _proto;
};

extern luaL_Reg const namespace_methods[];
extern luaL_Reg const factory_methods[];
extern luaL_Reg const platform_control_methods[];
extern luaL_Reg const debug_obj_methods[];

struct Lib_env : Lib
{
  Lib_env() : Lib(1) {}
  void init(lua_State *L) override;
};

struct Lib_info : Lib
{
  Lib_info() : Lib(1) {}
  void init(lua_State *L) override;
};

struct Lib_sleep : Lib
{
  Lib_sleep() : Lib(1) {}
  void init(lua_State *L) override;
};

} // namespace Lua
