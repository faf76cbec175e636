#include "debugger/telv.h"

namespace Telv {
Trap_handler volatile nested_trap_handler = nullptr;
}
