#include "servers.h"

namespace Tesk {
Servers servers;
int live_programs;
}
