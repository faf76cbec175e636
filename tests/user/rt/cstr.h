#pragma once
// The memory and string functions of the test programs: the library's.
#include "sys/nolibc.h"
