#pragma once
// Building blocks of the kernel-user interface headers. Every header here compiles as
// C (C11) and as C++ (freestanding included), so that the kernel, the C++ user programs
// and any C code share one definition of each word.
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
// Usable in constant expressions, so that layouts and encodings can be checked at compile time.
#define QB_INLINE constexpr inline
#define QB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QB_INLINE static inline
#define QB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define QB_OFFSETOF(type, field) __builtin_offsetof(type, field)

// Word types of the interface: the machine word is 32 bits on both sides.
typedef uint32_t qb_umword_t;
typedef int32_t qb_mword_t;
typedef uint32_t qb_addr_t;     // an address in some task's address space
typedef uint8_t qb_uint8_t;
typedef uint16_t qb_uint16_t;
typedef uint32_t qb_uint32_t;
typedef uint64_t qb_uint64_t;
typedef int8_t qb_int8_t;
typedef int16_t qb_int16_t;
typedef int32_t qb_int32_t;
typedef int64_t qb_int64_t;

QB_STATIC_ASSERT(sizeof(qb_umword_t) == 4, "the interface word is 32 bits");
