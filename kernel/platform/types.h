#pragma once
// Basic kernel types. The machine word is 32 bits on this board and in the host tests (-m32).
#include <stddef.h>
#include <stdint.h>

typedef uint32_t Mword;
typedef int32_t Smword;
typedef uint32_t Address;
typedef uint64_t Unsigned64;
typedef int64_t Signed64;

static_assert(sizeof(void *) == 4, "the kernel and its host tests are 32-bit");

enum : Mword { Page_shift = 12, Page_size = 1u << Page_shift, Superpage_shift = 21,
               Superpage_size = 1u << Superpage_shift };
