#pragma once
// The C unit's view of the helpers (abi_c_unit.c).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
uint32_t abi_c_tag(int label, unsigned words, unsigned items, unsigned flags);
int abi_c_tag_label(uint32_t raw);
uint16_t abi_c_timeout_from_us(uint64_t us);
uint64_t abi_c_timeout_rel_us(uint16_t v);
uint32_t abi_c_fpage_obj(uint32_t sel, unsigned order, unsigned rights);
unsigned abi_c_utcb_error_offset(void);
#ifdef __cplusplus
}
#endif
