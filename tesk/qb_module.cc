// The natively built parts of the module "Qb", constructed in this order; the list
// they join orders them by priority, so every class exists before Qb.Env is built.
#include "lua_cap_types.h"
#include "lua_exec.h"
#include "main_server.h"
#include "qb/protocols.h"

namespace Lua {
namespace {

Lib_server lib_server;
Lib_env lib_env;
Cap_type_lib namespace_class(namespace_methods, "N4Tavo9NamespaceE", true, TAVO_PROTO_NAMESPACE);
Lib_exec lib_exec;
Cap_type_lib factory_class(factory_methods, "N2Qb7FactoryE", true, QB_PROTO_FACTORY);
Lib_info lib_info;
Cap_type_lib platform_control_class(platform_control_methods, "N2Qb16Platform_controlE", false, 0);
Cap_type_lib debug_obj_class(debug_obj_methods, "N4Tavo9Debug_objE", true, TAVO_PROTO_DEBUG_OBJ);
Lib_sleep lib_sleep;

} // namespace
} // namespace Lua
