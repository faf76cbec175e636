// The distribution's luaconf.h includes this header for its multi-arch search
// paths; the init program loads no C modules and reads Lua files from "rom".
#pragma once
#define DEB_HOST_MULTIARCH "arm-none-eabi"
