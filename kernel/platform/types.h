#pragma once
// Basic kernel types. The machine word is 32 bits on this board and in the host tests (-m32).
#include <stddef.h>
#include <stdint.h>

typedef unsigned long Mword;     // 32 bits; "long" so that %lx fits on board and host alike
typedef long Smword;
typedef unsigned long Address;
typedef uint64_t Unsigned64;
typedef int64_t Signed64;

static_assert(sizeof(void *) == 4 && sizeof(Mword) == 4, "the kernel and its host tests are 32-bit");

enum : Mword { Page_shift = 12, Page_size = 1u << Page_shift, Superpage_shift = 21,
               Superpage_size = 1u << Superpage_shift };
